// The floor of a Wayland client that shows frames: a bare xdg-shell window
// (no decorations, no toolkit) that shows a new 320 x 200 wl_shm buffer at
// every frame callback, from two buffers it reuses. It runs until the
// compositor goes or a signal ends it; bench/desktop_floors.py measures it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// A row is 320 * 4 = 1280 bytes with no padding, so a buffer takes 1280 * 200 = 256000 bytes.
constexpr int kStride = kWidth * 4;
constexpr int kBufferBytes = kStride * kHeight;
constexpr int kBuffers = 2;

// One half of the shared mapping. `busy` holds from the attach in Show until the compositor's
// release event; the pixels must not be written in between, as the compositor may still be reading
// them.
struct Buffer {
  wl_buffer* buffer = nullptr;
  uint32_t* pixels = nullptr;
  bool busy = false;
};

struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* shell = nullptr;
  wl_surface* surface = nullptr;
  Buffer buffers[kBuffers];
  uint32_t frame = 0;
  bool configured = false;
};

// Runs once for each global the compositor advertises, during the roundtrip in main; a pointer
// left null there means the interface was not offered. The compositor's version is capped at 4 and
// never exceeds the advertised one, which would be a protocol error: 6 binds as 4, 3 as 3.
void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
  auto* client = static_cast<Client*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    client->compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, version < 4 ? version : 4));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    client->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
    client->shell =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
// Empty, but needed: libwayland aborts on an event whose listener entry is null.
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

void Ping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShell{Ping};

// The configure must be acknowledged before the commit that attaches the first buffer; the flag
// ends the waiting loop in main.
void Configure(void* data, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Client*>(data)->configured = true;
}
const xdg_surface_listener kSurface{Configure};

void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
// Ends the process at once from inside the dispatch, so nothing in main after it runs.
void ToplevelClose(void*, xdg_toplevel*) { _exit(0); }
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel{ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                      ToplevelCapabilities};

void Release(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBuffer{Release};

void Show(Client& client);

// A frame callback fires only once, so it is destroyed here and Show asks for the next one; that
// keeps the animation going.
void FrameDone(void* data, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  Show(*static_cast<Client*>(data));
}
const wl_callback_listener kFrame{FrameDone};

// A new frame in a free buffer: a gradient that moves a pixel a frame.
void Show(Client& client) {
  Buffer* free = nullptr;
  // The last free buffer wins: with both free, the second is taken. With none free the frame is
  // skipped and the counter stands still.
  for (Buffer& buffer : client.buffers)
    if (!buffer.busy) free = &buffer;
  // Asked for before the commit, which is what makes the request take effect, and even when no
  // buffer is free; otherwise the chain of callbacks would end.
  wl_callback_add_listener(wl_surface_frame(client.surface), &kFrame, &client);
  if (free != nullptr) {
    client.frame++;
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++)
        free->pixels[y * kWidth + x] = (x + client.frame) * 0x010203u + y * 0x000100u;
    free->busy = true;
    wl_surface_attach(client.surface, free->buffer, 0, 0);
    wl_surface_damage_buffer(client.surface, 0, 0, kWidth, kHeight);
  }
  wl_surface_commit(client.surface);
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wayland_shm_floor: no Wayland display\n");
    return 1;
  }
  Client client;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &client);
  // Blocks until the compositor has answered the registry request, so the globals are known before
  // they are checked.
  wl_display_roundtrip(display);
  if (client.compositor == nullptr || client.shm == nullptr || client.shell == nullptr) {
    std::fprintf(stderr, "wayland_shm_floor: the compositor lacks wl_shm or xdg_wm_base\n");
    return 1;
  }
  xdg_wm_base_add_listener(client.shell, &kShell, nullptr);

  const int fd = memfd_create("wayland_shm_floor", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, kBufferBytes * kBuffers) != 0) return 1;
  // Shared, so that what Show writes is seen by the compositor through the same descriptor.
  void* memory = mmap(nullptr, kBufferBytes * kBuffers, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return 1;
  wl_shm_pool* pool = wl_shm_create_pool(client.shm, fd, kBufferBytes * kBuffers);
  for (int i = 0; i < kBuffers; i++) {
    Buffer& buffer = client.buffers[i];
    // Both buffers lie in one pool, at offsets 0 and 256000, matching the pixel pointers below.
    buffer.buffer = wl_shm_pool_create_buffer(pool, i * kBufferBytes, kWidth, kHeight, kStride,
                                              WL_SHM_FORMAT_XRGB8888);
    buffer.pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(memory) + i * kBufferBytes);
    wl_buffer_add_listener(buffer.buffer, &kBuffer, &buffer);
  }

  client.surface = wl_compositor_create_surface(client.compositor);
  xdg_surface* surface = xdg_wm_base_get_xdg_surface(client.shell, client.surface);
  xdg_surface_add_listener(surface, &kSurface, &client);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, &client);
  xdg_toplevel_set_title(toplevel, "wayland_shm_floor");
  // A first commit without a buffer asks for the initial configure; xdg-shell forbids attaching
  // one before that has been acknowledged.
  wl_surface_commit(client.surface);
  while (!client.configured)
    if (wl_display_dispatch(display) < 0) return 1;
  // Starts the chain by hand; from here on, frames are drawn by FrameDone inside the dispatch
  // loop, which ends when the connection fails.
  Show(client);
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
