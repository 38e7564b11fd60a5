/*
 * Shows frames on SDL's Wayland surface through shared-memory buffers of its own, with an event
 * queue apart from SDL's. Show() works out what changed, Write() brings a free buffer up to date,
 * and Commit() hands it to the compositor, at most once for each frame callback. When no buffer is
 * free, the frame is kept in fWaiting. Released() and FrameDone() call Commit() again, so a frame
 * held back goes out as soon as both a buffer and the callback allow it. These events run only
 * when HandleEvents() dispatches the queue.
 */
#include "WaylandPresenter.h"

#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <climits>
#include <cstring>

namespace display {
namespace {

constexpr size_t kMaxBuffers = 3;

// A wrapper lets new objects be born on our queue while SDL's own proxy stays on its queue.
// Setting the queue after creation could let an event slip into the wrong one. It is freed with
// wl_proxy_wrapper_destroy().
template <typename T>
T* OnQueue(T* proxy, wl_event_queue* queue) {
  auto* wrapper = static_cast<T*>(wl_proxy_create_wrapper(proxy));
  if (wrapper != nullptr) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  return wrapper;
}

}  // namespace

WaylandPresenter::Pool::~Pool() {
  for (const auto& buffer : buffers) wl_buffer_destroy(buffer->buffer);
  if (pool != nullptr) wl_shm_pool_destroy(pool);
  if (memory != nullptr) munmap(memory, bytes);
  if (fd >= 0) close(fd);
}

std::unique_ptr<WaylandPresenter> WaylandPresenter::Make(SDL_Window* window, std::string& reason) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
      info.info.wl.display == nullptr || info.info.wl.surface == nullptr) {
    reason = "the window has no Wayland surface";
    return nullptr;
  }
  std::unique_ptr<WaylandPresenter> presenter(
      new WaylandPresenter(window, info.info.wl.display, info.info.wl.surface));
  // On failure the destructor runs on a half-made presenter, which is why it checks each member
  // for null.
  if (!presenter->BindShm(reason)) return nullptr;
  return presenter;
}

WaylandPresenter::WaylandPresenter(SDL_Window* window, wl_display* display, wl_surface* surface)
    : fWindow(window), fDisplay(display), fSurface(surface) {}

// Everything that lives on the queue goes before the queue itself, and the flush sends the destroy
// requests, which would otherwise stay buffered.
WaylandPresenter::~WaylandPresenter() {
  if (fFrameCallback != nullptr) wl_callback_destroy(fFrameCallback);
  fRetired.reset();
  fPool.reset();
  if (fShm != nullptr) wl_shm_destroy(fShm);
  if (fRegistry != nullptr) wl_registry_destroy(fRegistry);
  if (fSurfaceOnQueue != nullptr) wl_proxy_wrapper_destroy(fSurfaceOnQueue);
  if (fDisplayOnQueue != nullptr) wl_proxy_wrapper_destroy(fDisplayOnQueue);
  if (fQueue != nullptr) wl_event_queue_destroy(fQueue);
  wl_display_flush(fDisplay);
}

bool WaylandPresenter::BindShm(std::string& reason) {
  static const wl_registry_listener registryListener{Global, GlobalRemove};
  static const wl_shm_listener shmListener{Format};
  fQueue = wl_display_create_queue(fDisplay);
  fDisplayOnQueue = fQueue != nullptr ? OnQueue(fDisplay, fQueue) : nullptr;
  fSurfaceOnQueue = fQueue != nullptr ? OnQueue(fSurface, fQueue) : nullptr;
  if (fDisplayOnQueue == nullptr || fSurfaceOnQueue == nullptr) {
    reason = "no event queue could be made";
    return false;
  }
  fRegistry = wl_display_get_registry(fDisplayOnQueue);
  wl_registry_add_listener(fRegistry, &registryListener, this);
  // The first roundtrip delivers the globals, and Global() binds wl_shm during it. The formats are
  // the answer to that bind, so they need the second roundtrip below.
  if (wl_display_roundtrip_queue(fDisplay, fQueue) < 0 || fShm == nullptr) {
    reason = "the compositor has no wl_shm";
    return false;
  }
  wl_shm_add_listener(fShm, &shmListener, this);
  if (wl_display_roundtrip_queue(fDisplay, fQueue) < 0 || !fHasFormat) {
    reason = "the compositor's wl_shm takes no XRGB8888 pixels";
    return false;
  }
  // Nothing more to learn from it.
  wl_registry_destroy(fRegistry);
  fRegistry = nullptr;
  // SDL chose the surface's version; sending a request newer than that version is a protocol
  // error.
  fDamageBuffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(fSurface)) >=
                  WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
  return true;
}

void WaylandPresenter::Global(void* data, wl_registry* registry, uint32_t name,
                              const char* interface, uint32_t) {
  auto* self = static_cast<WaylandPresenter*>(data);
  if (self->fShm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0)
    self->fShm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

void WaylandPresenter::GlobalRemove(void*, wl_registry*, uint32_t) {}

void WaylandPresenter::Format(void* data, wl_shm*, uint32_t format) {
  if (format == WL_SHM_FORMAT_XRGB8888) static_cast<WaylandPresenter*>(data)->fHasFormat = true;
}

void WaylandPresenter::OutputSize(int& width, int& height) {
  SDL_GetWindowSizeInPixels(fWindow, &width, &height);
}

void WaylandPresenter::HandleEvents() { wl_display_dispatch_queue_pending(fDisplay, fQueue); }

// Makes sure fPool matches the window's size. Callers set fWidth to 0 to force a new pool even at
// the same size.
bool WaylandPresenter::FitBuffers() {
  int width = 0, height = 0;
  OutputSize(width, height);
  if (width <= 0 || height <= 0) return false;
  if (fPool != nullptr && width == fWidth && height == fHeight) return true;
  auto pool = std::make_unique<Pool>();
  const size_t bufferBytes = static_cast<size_t>(width) * height * 4;
  // The protocol carries pool sizes and offsets as int32. At 1920 x 1080 a buffer takes 8,294,400
  // bytes and three take 24,883,200, far below the limit.
  if (bufferBytes * kMaxBuffers > static_cast<size_t>(INT32_MAX)) return false;
  pool->bytes = bufferBytes * kMaxBuffers;
  pool->fd = memfd_create("smirrel-frames", MFD_CLOEXEC);
  if (pool->fd < 0 || ftruncate(pool->fd, static_cast<off_t>(pool->bytes)) != 0) return false;
  void* memory = mmap(nullptr, pool->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pool->fd, 0);
  // Returns before pool->memory is set, so that ~Pool() does not unmap MAP_FAILED; it still closes
  // the descriptor.
  if (memory == MAP_FAILED) return false;
  pool->memory = static_cast<uint8_t*>(memory);
  pool->pool = wl_shm_create_pool(fShm, pool->fd, static_cast<int32_t>(pool->bytes));
  // The old buffers stay on the screen until a new one replaces them.
  if (fRetired == nullptr) fRetired = std::move(fPool);
  // If fRetired was already taken, the pool dropped here was never committed, since Commit()
  // empties fRetired; the one on the screen is kept.
  fPool = std::move(pool);
  fWidth = width;
  fHeight = height;
  // The new buffers hold nothing of the frame.
  fNewest = nullptr;
  fWaits = false;
  fDamageAll = true;
  return true;
}

// Buffers are made only when those there are all busy, up to three, each at its index times the
// buffer size: at 1920 x 1080 the third starts at byte 16,588,800. Null means the compositor holds
// all three.
WaylandPresenter::Buffer* WaylandPresenter::FreeBuffer() {
  static const wl_buffer_listener bufferListener{Released};
  for (const auto& buffer : fPool->buffers)
    if (!buffer->busy) return buffer.get();
  if (fPool->buffers.size() == kMaxBuffers) return nullptr;
  const size_t bufferBytes = static_cast<size_t>(fWidth) * fHeight * 4;
  auto buffer = std::make_unique<Buffer>();
  buffer->owner = this;
  buffer->pixels = fPool->memory + fPool->buffers.size() * bufferBytes;
  buffer->buffer = wl_shm_pool_create_buffer(
      fPool->pool, static_cast<int32_t>(fPool->buffers.size() * bufferBytes), fWidth, fHeight,
      fWidth * 4, WL_SHM_FORMAT_XRGB8888);
  // The listener keeps a pointer to the Buffer, which stays valid when the vector grows because
  // the vector holds unique_ptrs.
  wl_buffer_add_listener(buffer->buffer, &bufferListener, buffer.get());
  // Black, as new memory is: all of the frame is still to come.
  buffer->stale = {0, 0, fFrameWidth, fFrameHeight};
  fPool->buffers.push_back(std::move(buffer));
  return fPool->buffers.back().get();
}

Framebuffer WaylandPresenter::BufferOf(const Buffer& buffer) const {
  return {buffer.pixels, fWidth, fHeight, fWidth * 4};
}

bool WaylandPresenter::Show(const PixelView& frame, bool whole) {
  HandleEvents();
  if (frame.width != fFrameWidth || frame.height != fFrameHeight) {
    // Placed elsewhere: black buffers anew.
    fFrameWidth = frame.width;
    fFrameHeight = frame.height;
    fWidth = 0;
  }
  if (!FitBuffers()) return false;
  fPlace = PlaceFrame(fWidth, fHeight, frame.width, frame.height);
  // What changed since the newest frame, wherever that is.
  const size_t frameBytes = static_cast<size_t>(frame.width) * 4;
  const Framebuffer waiting{fWaiting.data(), frame.width, frame.height,
                            static_cast<int>(frameBytes)};
  PixelRect changed = WholeFrame(frame);
  // The newest frame is either in a buffer or in fWaiting, so that is what to compare with. With
  // neither, after new buffers were made, the whole frame counts as changed.
  if (fNewest != nullptr)
    changed = ChangedRows(frame, fPlace, BufferOf(*fNewest));
  else if (fWaits)
    changed = ChangedRows(frame, {1, 0, 0}, waiting);
  if (whole) fDamageAll = true;
  if (changed.Empty() && !whole) return true;
  fDamage = fDamage.United(changed);
  // Each buffer gathers what it has missed, and Write() clears that for the one it fills. A buffer
  // last written two frames ago thus gets both frames' changes in one copy.
  for (const auto& buffer : fPool->buffers) buffer->stale = buffer->stale.United(changed);
  if (!Write(frame)) {
    // No buffer is free: the frame waits for one (Released()).
    fWaiting.resize(frameBytes * frame.height);
    for (int y = 0; y < frame.height; y++)
      std::memcpy(&fWaiting[y * frameBytes], frame.bits + y * frame.bytesPerRow, frameBytes);
    // The newest frame is now in fWaiting, and the next Show() must compare with that copy, not
    // with an older buffer.
    fNewest = nullptr;
    fWaits = true;
  }
  fPending = true;
  Commit();
  return true;
}

// Writing over an uncommitted newest buffer drops the frame it held, so only the latest one
// reaches the screen.
bool WaylandPresenter::Write(const PixelView& frame) {
  // The newest frame's own buffer, if the compositor does not have it.
  Buffer* buffer = fNewest != nullptr && !fNewest->busy ? fNewest : FreeBuffer();
  if (buffer == nullptr) return false;
  CopyScaled(frame, buffer->stale, fPlace, BufferOf(*buffer));
  buffer->stale = {};
  fNewest = buffer;
  fWaits = false;
  return true;
}

void WaylandPresenter::Clear() {
  HandleEvents();
  // Buffers made anew are black.
  fWidth = 0;
  if (!FitBuffers()) return;
  fNewest = FreeBuffer();
  fDamageAll = true;
  fPending = true;
  Commit();
}

void WaylandPresenter::Commit() {
  static const wl_callback_listener frameListener{FrameDone};
  // While a frame callback is outstanding the work stays pending, and FrameDone() comes back for
  // it.
  if (!fPending || fFrameCallback != nullptr || fPool == nullptr) return;
  if (fWaits) {
    const PixelView waiting{fWaiting.data(), fFrameWidth, fFrameHeight, fFrameWidth * 4};
    if (!Write(waiting)) return;  // one comes back soon: Released()
  }
  if (fNewest == nullptr) return;
  // The buffer on the screen already, when only its damage is new.
  if (!fNewest->busy) wl_surface_attach(fSurface, fNewest->buffer, 0, 0);
  const PixelRect damage =
      fDamageAll ? PixelRect{0, 0, fWidth, fHeight} : ScaledRect(fDamage, fPlace);
  // fDamage is in frame pixels and is scaled to buffer pixels, which only damage_buffer takes. The
  // older request counts in surface units, so it marks everything.
  if (fDamageBuffer)
    wl_surface_damage_buffer(fSurface, damage.left, damage.top, damage.right - damage.left,
                             damage.bottom - damage.top);
  else
    wl_surface_damage(fSurface, 0, 0, INT32_MAX, INT32_MAX);
  // Asked for before the commit, since the callback belongs to the state that the commit applies,
  // and through the wrapper, so that it arrives on our queue.
  fFrameCallback = wl_surface_frame(fSurfaceOnQueue);
  wl_callback_add_listener(fFrameCallback, &frameListener, this);
  wl_surface_commit(fSurface);
  // From here the compositor may read the pixels, so the buffer is not written until Released().
  fNewest->busy = true;
  fPending = false;
  fDamage = {};
  fDamageAll = false;
  fRetired.reset();
  wl_display_flush(fDisplay);
}

void WaylandPresenter::Released(void* data, wl_buffer*) {
  auto* buffer = static_cast<Buffer*>(data);
  buffer->busy = false;
  buffer->owner->Commit();
}

void WaylandPresenter::FrameDone(void* data, wl_callback* callback, uint32_t) {
  auto* self = static_cast<WaylandPresenter*>(data);
  wl_callback_destroy(callback);
  // Cleared before Commit(), which would otherwise return at once.
  self->fFrameCallback = nullptr;
  self->Commit();
}

}  // namespace display
