// Pixel grabs of one window or display area on an X server. Each grabber owns its own
// connection. With Composite the window's own pixmap is read, which also covers occluded
// and partly off-screen windows; otherwise the part of the window inside the root is read
// from the root and the rest stays black. MIT-SHM is used when the server shares memory
// with us, plain XGetImage otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <mutex>

#include "canvas.h"
#include "x11_common.h"

namespace oru::desktop::x11 {
namespace {

// Counts the zero bits below the mask, so 0xff00 gives 8. Testing mask itself ends the loop for 0,
// which has no set bit to stop at.
int shiftOf(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Scales a channel of another width to 0..255. For mask 0xf800 the shift is 11 and max is 31, so
// pixel 0x8000 has v = 16 and gives 16 * 255 / 31 = 131. The early return for an empty mask also
// avoids dividing by 0.
uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  unsigned long v = (pixel & mask) >> shiftOf(mask);
  unsigned long max = mask >> shiftOf(mask);
  return static_cast<uint8_t>(max == 255 ? v : v * 255 / max);
}

// Copies `img` into the canvas at (dx, dy), cropped to the canvas, as B,G,R,0xFF.
void blit(XImage* img, const Visual* visual, uint32_t* canvas, int cw, int ch, int dx, int dy) {
  unsigned long rm = img->red_mask, gm = img->green_mask, bm = img->blue_mask;
  if (!rm && !gm && !bm && visual) {  // images of pixmaps carry no masks: use the window's visual
    rm = visual->red_mask;
    gm = visual->green_mask;
    bm = visual->blue_mask;
  }
  // Only the right and bottom edges are cropped, so dx and dy must not be negative. A 100 pixel
  // wide image at dx 30 on a canvas of 120 copies 90 columns.
  int w = std::min(img->width, cw - dx), h = std::min(img->height, ch - dy);
  if (w <= 0 || h <= 0) return;
  // This layout already matches the canvas, so whole words are copied and just the top byte,
  // undefined in a depth 24 image, is forced to 0xFF. Other layouts go through XGetPixel one pixel
  // at a time.
  bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && rm == 0xff0000 && gm == 0xff00 &&
                bm == 0xff;
  for (int y = 0; y < h; ++y) {
    uint32_t* out = canvas + static_cast<size_t>(y + dy) * cw + dx;
    if (direct) {
      const auto* in = reinterpret_cast<const uint32_t*>(img->data + static_cast<size_t>(y) * img->bytes_per_line);
      for (int x = 0; x < w; ++x) out[x] = in[x] | 0xFF000000u;
    } else {
      for (int x = 0; x < w; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        out[x] = 0xFF000000u | (uint32_t(channel(p, rm)) << 16) | (uint32_t(channel(p, gm)) << 8) | channel(p, bm);
      }
    }
  }
}

// Owns the connection from construction until the destructor closes it. The mutex keeps grabs from
// overlapping, because the error slot and the cached images belong to the connection as a whole
// and serve one grab at a time.
class X11Grabber : public Grabber {
 public:
  X11Grabber(::Display* dpy, CaptureTarget target, std::vector<oru::desktop::Display> displays)
      : dpy_(dpy), atoms_(dpy), target_(std::move(target)), displays_(std::move(displays)) {
    int event = 0, error = 0, major = 0, minor = 0;
    // Naming a window's pixmap needs Composite 0.2, and display targets have no use for it.
    composite_ = target_.kind == CaptureTarget::SingleWindow && XCompositeQueryExtension(dpy_, &event, &error) &&
                 XCompositeQueryVersion(dpy_, &major, &minor) && (major > 0 || minor >= 2);
    fixes_ = XFixesQueryExtension(dpy_, &event, &error);
    shmDisabled_ = !XShmQueryExtension(dpy_);
    if (composite_) {
      ErrorTrap trap(dpy_);
      // Redirection gives the window off-screen storage, so covered parts keep their pixels, while
      // automatic mode has the server go on painting it to the screen. If this fails, grabs read
      // the root instead.
      XCompositeRedirectWindow(dpy_, target_.id, CompositeRedirectAutomatic);
      redirected_ = trap.sync() == 0;
      composite_ = redirected_;
    }
  }

  ~X11Grabber() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ErrorTrap trap(dpy_);
    // Unredirecting and detaching are requests on this connection, so both come before it is
    // closed.
    if (redirected_) XCompositeUnredirectWindow(dpy_, target_.id, CompositeRedirectAutomatic);
    releaseShm();
    trap.sync();
    closeConnection(dpy_);
  }

  Grab grab(int w, int h, bool cursor, std::vector<uint8_t>& bgra, FrameInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t* canvas = detail::clearCanvas(bgra, w, h);
    Rect area;
    if (target_.kind == CaptureTarget::SingleWindow) {
      WindowFacts facts;
      if (!describeWindow(dpy_, atoms_, target_.id, facts, false)) {
        // describeWindow also rejects a window that exists but has become override-redirect, so
        // existence is asked again: only a missing window is Gone.
        ErrorTrap trap(dpy_);
        XWindowAttributes attrs;
        bool exists = XGetWindowAttributes(dpy_, target_.id, &attrs) != 0;
        int code = trap.sync();
        return !exists || code == BadWindow ? Grab::Gone : Grab::Failed;
      }
      if (!facts.onScreen) return Grab::Failed;  // an unmapped window has no pixels this tick
      area = facts.frame;
      // Made relative to the display that holds the window's top-left corner: x 2000 on a display
      // starting at 1920 becomes 80. Without such a display the root coordinates stay.
      Rect onDisplay = area;
      for (const auto& d : displays_) {
        if (area.x >= d.frame.x && area.x < d.frame.x + d.frame.width && area.y >= d.frame.y &&
            area.y < d.frame.y + d.frame.height) {
          onDisplay.x -= d.frame.x;
          onDisplay.y -= d.frame.y;
          break;
        }
      }
      info.contentRect = {0, 0, area.width, area.height};
      info.screenRect = onDisplay;
      // grabPixmap touches the canvas only once it has an image, so the fallback starts from the
      // canvas as clearCanvas left it.
      if (!(composite_ && grabPixmap(facts, canvas, w, h))) grabFromRoot(area, canvas, w, h);
    } else {
      const oru::desktop::Display* d = nullptr;
      for (const auto& candidate : displays_)
        if (candidate.id == target_.id) d = &candidate;
      if (!d) return Grab::Gone;
      area = d->frame;
      info.contentRect = {0, 0, area.width, area.height};
      info.screenRect = area;
      grabFromRoot(area, canvas, w, h);
    }
    info.contentScale = 1.0;
    info.tagOverride.reset();
    // The cursor position is in root coordinates, so area is passed and not the display-relative
    // rectangle.
    if (cursor && fixes_) drawCursor(area, canvas, w, h);
    return Grab::Ok;
  }

 private:
  bool grabPixmap(const WindowFacts& facts, uint32_t* canvas, int w, int h) {
    ErrorTrap trap(dpy_);
    // Named anew for each grab, because the server allocates another pixmap when the window is
    // resized or mapped again and an old name would keep the old contents.
    Pixmap pixmap = XCompositeNameWindowPixmap(dpy_, target_.id);
    if (trap.sync() != 0) return false;
    XImage* img = fetch(pixmap, facts.visual, facts.depth, 0, 0, static_cast<int>(facts.frame.width),
                        static_cast<int>(facts.frame.height));
    bool ok = img != nullptr;
    if (ok) blit(img, facts.visual, canvas, w, h, 0, 0);
    releasePlainImage();
    XFreePixmap(dpy_, pixmap);
    trap.sync();
    return ok;
  }

  void grabFromRoot(const Rect& area, uint32_t* canvas, int w, int h) {
    int screen = DefaultScreen(dpy_);
    int rootW = DisplayWidth(dpy_, screen), rootH = DisplayHeight(dpy_, screen);
    int ax = static_cast<int>(area.x), ay = static_cast<int>(area.y);
    // Reading outside the root would end in BadMatch, so the area is clipped first. A window at x
    // -50 and 200 wide on a canvas as wide gives x0 = 0 and x1 = 150; blit then gets dx = 50 and
    // leaves the 50 hidden columns alone.
    int x0 = std::max(ax, 0), y0 = std::max(ay, 0);
    int x1 = std::min(ax + static_cast<int>(area.width), rootW), y1 = std::min(ay + static_cast<int>(area.height), rootH);
    // Only what can land on the canvas is read.
    x1 = std::min(x1, ax + w);
    y1 = std::min(y1, ay + h);
    if (x1 <= x0 || y1 <= y0) return;
    ErrorTrap trap(dpy_);
    Visual* visual = DefaultVisual(dpy_, screen);
    XImage* img = fetch(RootWindow(dpy_, screen), visual, DefaultDepth(dpy_, screen), x0, y0, x1 - x0, y1 - y0);
    if (img) blit(img, visual, canvas, w, h, x0 - ax, y0 - ay);
    releasePlainImage();
    trap.sync();
  }

  // An image of the drawable's area, through MIT-SHM when possible.
  XImage* fetch(Drawable drawable, Visual* visual, int depth, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return nullptr;
    // If the server refuses the shared copy, the same area is read with XGetImage. The grabber
    // owns either image, so callers must not destroy it and must be done with it before the next
    // fetch.
    if (XImage* img = shmImage(visual, depth, w, h)) {
      ErrorTrap trap(dpy_);
      if (XShmGetImage(dpy_, drawable, img, x, y, AllPlanes) && trap.sync() == 0) return img;
      trap.sync();
    }
    ErrorTrap trap(dpy_);
    plain_ = XGetImage(dpy_, drawable, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (trap.sync() != 0 && plain_) releasePlainImage();
    return plain_;
  }

  XImage* shmImage(Visual* visual, int depth, int w, int h) {
    if (shmDisabled_ || !visual) return nullptr;
    // Grabs of an unchanged size and depth reuse the image and its segment.
    if (shmImage_ && shmImage_->width == w && shmImage_->height == h && shmImage_->depth == depth) return shmImage_;
    destroyShmImage();
    shmImage_ = XShmCreateImage(dpy_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_,
                                static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!shmImage_) return nullptr;
    size_t need = static_cast<size_t>(shmImage_->bytes_per_line) * static_cast<size_t>(h);
    // The segment only grows; smaller images reuse it. At 32 bits per pixel, 640x360 needs 2560 *
    // 360 = 921600 bytes.
    if (need > shmCapacity_) {
      releaseSegment();
      int id = shmget(IPC_PRIVATE, need, IPC_CREAT | 0600);
      void* addr = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
      if (addr == reinterpret_cast<void*>(-1)) {
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        return disableShm();
      }
      shm_.shmid = id;
      shm_.shmaddr = static_cast<char*>(addr);
      shm_.readOnly = False;
      ErrorTrap trap(dpy_);
      bool attached = XShmAttach(dpy_, &shm_) && trap.sync() == 0;
      // The sync above ensures that the server has attached or refused by now. Once marked, the
      // segment also disappears if this process crashes.
      shmctl(id, IPC_RMID, nullptr);  // freed once both sides detach
      if (!attached) {  // no shared System V IPC with the server (BadAccess)
        shmdt(shm_.shmaddr);
        shm_.shmaddr = nullptr;
        return disableShm();
      }
      shmCapacity_ = need;
    }
    shmImage_->data = shm_.shmaddr;
    return shmImage_;
  }

  // Turns shared memory off for the rest of this grabber's life, so later fetches go straight to
  // XGetImage. The null result lets shmImage return it directly.
  XImage* disableShm() {
    destroyShmImage();
    shmDisabled_ = true;
    return nullptr;
  }

  void destroyShmImage() {
    if (!shmImage_) return;
    // The pixels belong to the segment, which may outlive the image, so the pointer is taken away
    // first.
    shmImage_->data = nullptr;
    XDestroyImage(shmImage_);
    shmImage_ = nullptr;
  }

  void releaseSegment() {
    if (shmCapacity_ == 0) return;
    XShmDetach(dpy_, &shm_);
    // Makes the server process the detach before the local mapping goes.
    XSync(dpy_, False);
    shmdt(shm_.shmaddr);
    shm_.shmaddr = nullptr;
    shmCapacity_ = 0;
  }

  void releaseShm() {
    destroyShmImage();
    releaseSegment();
  }

  void releasePlainImage() {
    if (plain_) XDestroyImage(plain_);
    // Must be reset, since fetch returns this pointer and a later release would free it a second
    // time.
    plain_ = nullptr;
  }

  void drawCursor(const Rect& area, uint32_t* canvas, int w, int h) {
    ErrorTrap trap(dpy_);
    XFixesCursorImage* cur = XFixesGetCursorImage(dpy_);
    trap.sync();
    if (!cur) return;
    // The reported position is that of the hotspot, not of the image's corner: pointer x 500,
    // hotspot 4 and area.x 100 give left = 396.
    int left = cur->x - cur->xhot - static_cast<int>(area.x), top = cur->y - cur->yhot - static_cast<int>(area.y);
    for (int y = 0; y < cur->height; ++y) {
      int cy = top + y;
      if (cy < 0 || cy >= h) continue;
      for (int x = 0; x < cur->width; ++x) {
        int cx = left + x;
        if (cx < 0 || cx >= w) continue;
        // Xfixes stores each 32-bit ARGB pixel in an unsigned long, so elements are cast one by
        // one and the array cannot be copied as 32-bit words.
        uint32_t src = static_cast<uint32_t>(cur->pixels[static_cast<size_t>(y) * cur->width + x]);  // premultiplied
        uint32_t a = src >> 24;
        uint32_t& dst = canvas[static_cast<size_t>(cy) * w + cx];
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
          // The source is already multiplied by its alpha and is added as it stands: s = 100, a =
          // 128, d = 200 gives 100 + 200 * 127 / 255 = 199. The limit of 255 keeps a sum from
          // spilling into the next channel.
          out |= std::min<uint32_t>(255, s + d * (255 - a) / 255) << shift;
        }
        dst = out;
      }
    }
    XFree(cur);
  }

  std::mutex mutex_;
  ::Display* dpy_;
  Atoms atoms_;
  CaptureTarget target_;
  std::vector<oru::desktop::Display> displays_;
  bool composite_ = false, redirected_ = false, fixes_ = false, shmDisabled_ = true;
  XShmSegmentInfo shm_{};
  // Bytes in the attached segment. 0 means there is none, which is what releaseSegment goes by, so
  // it is set only after the server has attached.
  size_t shmCapacity_ = 0;
  XImage* shmImage_ = nullptr;
  XImage* plain_ = nullptr;
};

}  // namespace

// On success the connection passes to the grabber; when the target check fails it is closed here.
// error may be null.
std::unique_ptr<Grabber> openX11Grabber(const std::string& displayName, const CaptureTarget& target, Error* error) {
  auto fail = [error](const char* why) -> std::unique_ptr<Grabber> {
    if (error)
      *error = {std::string("The capture target is not available"), std::string("Choose another window or display"),
                std::string(why)};
    return nullptr;
  };
  ::Display* dpy = openConnection(displayName.c_str());
  if (!dpy) return fail("The display could not be opened");
  auto displays = listDisplays(dpy);
  bool exists = false;
  if (target.kind == CaptureTarget::SingleWindow) {
    WindowFacts facts;
    // Id 0 is None in X and is turned away without asking the server.
    exists = target.id != 0 && describeWindow(dpy, Atoms(dpy), target.id, facts);
  } else {
    for (const auto& d : displays) exists = exists || d.id == target.id;
  }
  if (!exists) {
    closeConnection(dpy);
    return fail("No such window or display");
  }
  return std::make_unique<X11Grabber>(dpy, target, std::move(displays));
}

}  // namespace oru::desktop::x11
