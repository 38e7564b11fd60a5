// Frames as wl_shm buffers on the window's own Wayland surface, which SDL
// made and keeps (its decorations, events and full-screen state): no
// renderer, no GL. Up to three buffers, reused; each frame is written into
// a free one (only the rows that buffer lacks) as it comes, and the
// surface is damaged only in the rows that changed since the frame it
// shows. While the compositor has not yet called for the next frame (its
// frame callback), the newest frame waits in its buffer and goes when it
// does, so that a hidden window costs no commits.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FrameCopy.h"
#include "Presenter.h"

struct wl_buffer;
struct wl_callback;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_shm_pool;
struct wl_surface;

namespace display {

class WaylandPresenter final : public Presenter {
 public:
  // Null, with the reason, when `window` is no Wayland window or its
  // compositor takes no wl_shm buffers of 32-bit XRGB pixels.
  static std::unique_ptr<WaylandPresenter> Make(SDL_Window* window, std::string& reason);
  ~WaylandPresenter() override;
  WaylandPresenter(const WaylandPresenter&) = delete;
  WaylandPresenter& operator=(const WaylandPresenter&) = delete;

  void OutputSize(int& width, int& height) override;
  bool Show(const PixelView& frame, bool whole) override;
  void Clear() override;
  void HandleEvents() override;

 private:
  struct Buffer {
    WaylandPresenter* owner = nullptr;
    wl_buffer* buffer = nullptr;
    uint8_t* pixels = nullptr;
    bool busy = false;  // the compositor has it
    PixelRect stale;    // rows in which it differs from the newest frame
  };
  // Buffers of one size in one piece of shared memory, black at first.
  struct Pool {
    ~Pool();
    int fd = -1;
    uint8_t* memory = nullptr;
    size_t bytes = 0;
    wl_shm_pool* pool = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers;
  };

  WaylandPresenter(SDL_Window* window, wl_display* display, wl_surface* surface);
  // Binds wl_shm on a queue of our own and learns its formats.
  bool BindShm(std::string& reason);
  // Buffers of the drawable's size, made anew when it changed.
  bool FitBuffers();
  Buffer* FreeBuffer();
  Framebuffer BufferOf(const Buffer& buffer) const;
  // Writes the newest frame into a free buffer, from `frame` or from the
  // copy that waits for one.
  bool Write(const PixelView& frame);
  // Sends the newest frame, if the compositor takes one now.
  void Commit();

  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, uint32_t name);
  static void Format(void* data, wl_shm* shm, uint32_t format);
  static void Released(void* data, wl_buffer* buffer);
  static void FrameDone(void* data, wl_callback* callback, uint32_t time);

  SDL_Window* fWindow;
  wl_display* fDisplay;
  wl_surface* fSurface;
  wl_event_queue* fQueue = nullptr;
  // The surface and the display as proxies on fQueue: what is made through
  // them sends its events there, where only HandleEvents() handles them.
  wl_surface* fSurfaceOnQueue = nullptr;
  wl_display* fDisplayOnQueue = nullptr;
  wl_registry* fRegistry = nullptr;
  wl_shm* fShm = nullptr;
  bool fHasFormat = false;
  bool fDamageBuffer = false;  // wl_surface.damage_buffer (version 4)

  int fWidth = 0;  // the buffers', in pixels
  int fHeight = 0;
  std::unique_ptr<Pool> fPool;
  // The buffers of the size before, until a buffer of the new size has
  // replaced them on the surface.
  std::unique_ptr<Pool> fRetired;

  int fFrameWidth = 0;  // of the frames shown
  int fFrameHeight = 0;
  FramePlacement fPlace;
  // The buffer that holds the newest frame, or null when it waits in
  // fWaiting for a buffer to come free (or there is none yet).
  Buffer* fNewest = nullptr;
  std::vector<uint8_t> fWaiting;
  bool fWaits = false;
  wl_callback* fFrameCallback = nullptr;  // out until the compositor calls for a frame
  bool fPending = false;                  // the newest frame is still to be sent
  PixelRect fDamage;                      // rows changed since the last commit
  bool fDamageAll = false;                // all of the surface, margins too
};

}  // namespace display
