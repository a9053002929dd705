// Pixel formats and OpenGL contexts on SDL. A window's surface is created with
// its attributes already fixed (SDL needs them before the window exists), so
// there is one format per window: format 1, as good as what the surface has.

#include "platform/gl_context.h"

#include "platform/window_internal.h"

namespace plat {

// Owns one SDL context from createContext until deleteContext deletes both the context and this
// record.
struct GlContextRecord {
    SDL_GLContext context = nullptr;
};

namespace {

// The single format a window offers: choosePixelFormat returns it, and setPixelFormat and
// describePixelFormat refuse any other index.
constexpr int kOnlyFormat = 1;

// A request fits only when it asks for window drawing and OpenGL, RGBA on the main plane, at most
// 32 colour bits, no more depth than the surface was made with, and no stencil; zero colour or
// depth bits always pass, while 24 depth bits on a 16-bit surface fail.
bool requestFits(const WindowRecord& window, const PixelFormatDescriptor& request) {
    const std::uint32_t needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    return (request.flags & needed) == needed && request.pixelType == PFD_TYPE_RGBA &&
           request.layerType == PFD_MAIN_PLANE && request.colorBits <= 32 && request.depthBits <= window.depthBits &&
           request.stencilBits == 0;
}

int attribute(SDL_GLattr attr) {
    int value = 0;
    // An attribute SDL cannot report reads as 0 bits.
    return SDL_GL_GetAttribute(attr, &value) == 0 ? value : 0;
}

}  // namespace

DeviceContext getDC(WindowHandle handle) {
    WindowRecord* window = detail::liveWindow(handle);
    return window != nullptr ? &window->dc : nullptr;
}

bool releaseDC(WindowHandle handle, DeviceContext dc) {
    WindowRecord* window = detail::liveWindow(handle);
    // Nothing is freed here: the call only checks that `dc` is the live window's own surface.
    return window != nullptr && &window->dc == dc;
}

int choosePixelFormat(DeviceContext dc, const PixelFormatDescriptor* request) {
    WindowRecord* window = detail::liveWindowOfDC(dc);
    if (window == nullptr || request == nullptr || !requestFits(*window, *request)) {
        return 0;
    }
    return kOnlyFormat;
}

bool setPixelFormat(DeviceContext dc, int format, const PixelFormatDescriptor* request) {
    WindowRecord* window = detail::liveWindowOfDC(dc);
    // A null request skips the fit check, so index 1 alone is enough for any live window.
    if (window == nullptr || format != kOnlyFormat || (request != nullptr && !requestFits(*window, *request))) {
        return false;
    }
    // createContext checks this stored format, so a successful setPixelFormat must come before it.
    dc->pixelFormat = format;
    return true;
}

bool describePixelFormat(DeviceContext dc, int format, PixelFormatDescriptor* out) {
    WindowRecord* window = detail::liveWindowOfDC(dc);
    if (window == nullptr || format != kOnlyFormat || out == nullptr) {
        return false;
    }
    PixelFormatDescriptor described;
    described.flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    // The real sizes can be read only while this window's context is current; otherwise the
    // window's recorded colour and depth bits are shown, with alpha and stencil left 0.
    if (SDL_GL_GetCurrentWindow() == window->sdl && SDL_GL_GetCurrentContext() != nullptr) {
        // What the driver really gave us.
        const int color = attribute(SDL_GL_RED_SIZE) + attribute(SDL_GL_GREEN_SIZE) + attribute(SDL_GL_BLUE_SIZE);
        described.colorBits = static_cast<std::uint8_t>(color);
        described.alphaBits = static_cast<std::uint8_t>(attribute(SDL_GL_ALPHA_SIZE));
        described.depthBits = static_cast<std::uint8_t>(attribute(SDL_GL_DEPTH_SIZE));
        described.stencilBits = static_cast<std::uint8_t>(attribute(SDL_GL_STENCIL_SIZE));
        if (attribute(SDL_GL_DOUBLEBUFFER) == 0) {
            described.flags &= ~PFD_DOUBLEBUFFER;
        }
    } else {
        described.colorBits = static_cast<std::uint8_t>(window->colorBits);
        described.depthBits = static_cast<std::uint8_t>(window->depthBits);
    }
    *out = described;
    return true;
}

GlContext createContext(DeviceContext dc) {
    WindowRecord* window = detail::liveWindowOfDC(dc);
    // A format of 0 means setPixelFormat has not yet succeeded on this surface.
    if (window == nullptr || dc->pixelFormat == 0) {
        return nullptr;  // as on the desktop: no context before the surface has a format
    }
    SDL_GLContext context = SDL_GL_CreateContext(window->sdl);
    if (context == nullptr) {
        return nullptr;
    }
    auto* record = new GlContextRecord;
    record->context = context;
    return record;
}

bool makeCurrent(DeviceContext dc, GlContext context) {
    if (dc == nullptr && context == nullptr) {
        // With video never initialised there is no context to release, so the release counts as
        // done.
        return SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr) == 0;
    }
    WindowRecord* window = detail::liveWindowOfDC(dc);
    // A context can be made current only on a live window's surface.
    if (window == nullptr || context == nullptr) {
        return false;
    }
    return SDL_GL_MakeCurrent(window->sdl, context->context) == 0;
}

bool deleteContext(GlContext context) {
    if (context == nullptr) {
        return false;
    }
    // The handle is freed here and must not be used again.
    SDL_GL_DeleteContext(context->context);
    delete context;
    return true;
}

bool swapBuffers(DeviceContext dc) {
    WindowRecord* window = detail::liveWindowOfDC(dc);
    if (window == nullptr) {
        return false;
    }
    // SDL reports no failure from a swap, so a live window always gives true.
    SDL_GL_SwapWindow(window->sdl);
    return true;
}

// Applies to whichever context is current on this thread.
bool setSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

int displayRefreshRate(WindowHandle window) {
    WindowRecord* record = detail::liveWindow(window);
    if (record == nullptr) {
        return 0;
    }
    const int display = SDL_GetWindowDisplayIndex(record->sdl);
    SDL_DisplayMode mode{};
    // A negative index means SDL cannot tell which display shows the window.
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        return 0;
    }
    // SDL leaves this 0 when the mode's rate is unknown, which matches the unknown case.
    return mode.refresh_rate;
}

}  // namespace plat
