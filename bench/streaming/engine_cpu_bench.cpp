// CPU the engine spends running the host-playback description to an SRT listener, against
// gst-launch-1.0 running the very same description. Prints figures; asserts nothing about time.
//   ORU_BENCH_SECONDS (default 30) measured seconds per run, after 5 s of warm-up;
//   ORU_BENCH_RUNS (default 3) alternating runs of each.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "OruGstStaticPlugins.h"
#include "TestPorts.h"
#include "cAutoAppCaptureAndAppStreamingPipeline.h"
#include "cCaptureAudioSrc.h"
#include "cCaptureVideoSrc.h"
#include "cEncodingAudioAacCfg.h"
#include "cEncodingVideoH264Cfg.h"
#include "cStreamingCfgFactory.h"

namespace qarn::oru {
namespace {

using namespace std::chrono_literals;

// Live test sources in place of the host's app sources, at the host's format.
class BenchVideoSrc : public cCaptureVideoSrc {
 public:
  std::string buildCapturePlugin() override { return "videotestsrc is-live=true pattern=ball"; }
  std::string buildVideoConversion() override { return " ! video/x-raw,format=v210,width=1920,height=1080,framerate=30/1"; }
};
class BenchAudioSrc : public cCaptureAudioSrc {
 public:
  std::string buildCapturePlugin() override { return "audiotestsrc is-live=true"; }
};

// An unset variable and an empty one both give the fallback.
int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Covers this process with all its threads, which is where the engine runs. The listener and
// gst-launch are child processes and are not included.
double selfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// The command name in the second field may itself contain spaces or brackets, so parsing starts
// two characters after the last ')', at field 3. The loop counter then equals the field number: 14
// is user time and 15 system time, both in clock ticks. With 100 ticks per second, 200 + 50 ticks
// give 2.5 s.
double childCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// VmHWM is the peak resident size in kB. It has to be read while the child still runs, because an
// exited process no longer lists it; a missing line gives 0.
long childMaxRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The child fills in its environment and arguments after the fork, so the parent's environment
// stays as it was. putenv keeps the pointer instead of copying, which works because env outlives
// the exec.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when the exec fails. _exit skips the exit handlers and the stdio flush that
    // belong to the parent.
    _exit(127);
  }
  return pid;
}

// SIGINT lets gst-launch close down in order. After 50 polls of 100 ms, about 5 s, the child is
// killed; either way waitpid collects it, so no zombie is left behind.
void end(pid_t pid) {
  kill(pid, SIGINT);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(100ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(EngineCpuBench, EngineAgainstGstLaunch) {
  oru_gst_init_static_plugins();
  const int seconds = envInt("ORU_BENCH_SECONDS", 30);
  const int runs = envInt("ORU_BENCH_RUNS", 3);
  const int port = ::oru::test::freeUdpPort();
  char dir[] = "/tmp/oru-cpu-bench-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The registry file sits in the temporary folder, so the children's plugin scan neither reads
  // nor changes the user's own cache.
  const std::vector<std::string> cliEnv = {std::string("GST_PLUGIN_PATH=") + ORU_GST_PLUGIN_DIR,
                                           std::string("GST_REGISTRY=") + dir + "/registry.bin", "GST_DEBUG=0"};
  // A listener takes one caller: each measured run gets a fresh one.
  auto listen = [&] {
    // The pause after the spawn gives the listener time to open its port before a caller connects.
    const pid_t pid = spawn({"gst-launch-1.0", "-q", "srtsrc", "uri=srt://127.0.0.1:" + std::to_string(port) +
                                                                "?mode=listener", "!", "fakesink"},
                            cliEnv);
    std::this_thread::sleep_for(1500ms);
    return pid;
  };

  cStreamingCfgFactory factory;
  auto video = std::make_shared<BenchVideoSrc>();
  auto h264 = std::make_shared<cEncodingVideoH264Cfg>();
  h264->setFramerate(30, 1);
  h264->setBitrate(5000);
  std::string description;
  double engineTotal = 0, cliTotal = 0;
  long engineRss = 0, cliRss = 0;
  for (int run = 0; run < runs; ++run) {
    {
      const pid_t listener = listen();
      cAutoAppCaptureAndAppStreamingPipeline pipeline;
      pipeline.showMetricInConsole(false);
      pipeline.addVideoCaptureCfg(video);
      pipeline.addVideoEncodingCfg(h264);
      pipeline.addAudioCaptureCfg(std::make_shared<BenchAudioSrc>());
      pipeline.addAudioEncodingCfg(std::make_shared<cEncodingAudioAacCfg>());
      pipeline.addStreamingCfg(factory.create("srt://127.0.0.1:" + std::to_string(port) + "?streamid=bench"));
      ASSERT_TRUE(pipeline.build());
      // Kept for the second half of the run, which hands this very text to gst-launch.
      description = pipeline.getPipelineDescription();
      pipeline.start();
      std::this_thread::sleep_for(5s);
      // The first reading comes after the warm-up, so building, connecting and starting are not
      // counted.
      const double c0 = selfCpu();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const double cpu = selfCpu() - c0;
      // Checked after the measured span but before stop(), so a pipeline that dropped out of that
      // state during the run fails the test instead of reporting a low figure.
      EXPECT_EQ(pipeline.getPipelineStatus(), 1);
      pipeline.stop();
      end(listener);
      engineTotal += cpu;
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      // The peak covers the process's whole life and cannot fall, so the value from the last run
      // stands for all of them. Linux gives it in kB.
      engineRss = u.ru_maxrss;
      std::printf("run %d engine:      %.1f %% of one core\n", run + 1, 100.0 * cpu / seconds);
    }
    std::this_thread::sleep_for(1s);
    {
      // The description split into words the way a shell would hand them over.
      gchar** words = nullptr;
      // execvp involves no shell, so quoting in the description has to be resolved here. The words
      // are copied into args before the array is freed.
      ASSERT_TRUE(g_shell_parse_argv(description.c_str(), nullptr, &words, nullptr));
      std::vector<std::string> args = {"gst-launch-1.0", "-q"};
      for (gchar** w = words; *w; ++w) args.emplace_back(*w);
      g_strfreev(words);
      const pid_t listener = listen();
      const pid_t cli = spawn(args, cliEnv);
      std::this_thread::sleep_for(5s);
      const double c0 = childCpu(cli);
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const double cpu = childCpu(cli) - c0;
      // Has to come before end(), which reaps the child and removes its /proc entry.
      cliRss = childMaxRssKb(cli);
      end(cli);
      end(listener);
      cliTotal += cpu;
      std::printf("run %d gst-launch: %.1f %% of one core\n", run + 1, 100.0 * cpu / seconds);
    }
  }
  // Totals are divided by the measured seconds of all runs: 45 CPU seconds over 3 runs of 30 s
  // print as 50 %. The ratio prints as 0 when gst-launch used no measurable CPU.
  std::printf("engine %.1f %%, gst-launch-1.0 %.1f %% of one core; ratio %.3f (target <= 1.05); max RSS engine "
              "%ld kB, gst-launch-1.0 %ld kB\n",
              100.0 * engineTotal / (seconds * runs), 100.0 * cliTotal / (seconds * runs),
              cliTotal > 0 ? engineTotal / cliTotal : 0.0, engineRss, cliRss);
  std::string registry = std::string(dir) + "/registry.bin";
  // rmdir removes only an empty folder, so the registry file goes first.
  std::remove(registry.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace qarn::oru
