#!/usr/bin/env bash
# One nginx with the RTMP module on a free loopback port, for the RTMP tests of one ctest
# run. Everything it writes (config, pid, logs, the port file) stays in <dir>.
#   nginx-rtmp-fixture.sh start <dir> <free-port-program>
#   nginx-rtmp-fixture.sh stop <dir>
set -u
cmd=$1
dir=$2

stop() {
  if [ -s "$dir/nginx.pid" ]; then
    pid=$(cat "$dir/nginx.pid")
    # Only the master this fixture started; it takes its workers with it.
    if kill -0 "$pid" 2>/dev/null; then
      kill -QUIT "$pid" 2>/dev/null
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    fi
    rm -f "$dir/nginx.pid"
  fi
  rm -f "$dir/port"
}

if [ "$cmd" = stop ]; then
  stop
  exit 0
fi

freeport=$3
module=$(dpkg -L libnginx-mod-rtmp 2>/dev/null | grep -m1 '/ngx_rtmp_module\.so$')
[ -n "$module" ] || module=/usr/lib/nginx/modules/ngx_rtmp_module.so
if [ ! -f "$module" ]; then
  echo "nginx RTMP module missing (Debian package libnginx-mod-rtmp)"
  exit 1
fi
command -v nginx >/dev/null || { echo "nginx missing (Debian package nginx)"; exit 1; }

stop
mkdir -p "$dir/logs"
# A port picked free may be taken before nginx binds it: try a few.
for attempt in 1 2 3 4 5; do
  port=$("$freeport") || { echo "no free port"; exit 1; }
  # nginx reads its configuration by file size: it must be a regular file.
  cat >"$dir/nginx.conf" <<CONF
load_module $module;
pid $dir/nginx.pid;
error_log $dir/logs/error.log info;
worker_processes 1;
events {}
rtmp {
  server {
    listen 127.0.0.1:$port;
    application live { live on; }
  }
}
CONF
  if nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/logs/startup.log" >"$dir/logs/start.out" 2>&1; then
    for _ in $(seq 50); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "$port" >"$dir/port.tmp" && mv "$dir/port.tmp" "$dir/port"
        echo "nginx RTMP on 127.0.0.1:$port (pid $(cat "$dir/nginx.pid"))"
        exit 0
      fi
      sleep 0.1
    done
    stop
  fi
  echo "attempt $attempt on port $port failed:"; cat "$dir/logs/start.out" "$dir/logs/startup.log" 2>/dev/null
done
exit 1
