// An EGL driver for GLVND that opens displays and draws nothing. The web process paints the page
// in software, yet the engine opens an EGL display when it creates the page; with the system's
// driver that loads Mesa and its LLVM (much of the web process's memory, most of it relocated
// data) for a display no context is ever made on. The host points the web process at this driver
// instead (see the shell). Every display initializes as EGL 1.5 with no configs; asking for a
// context, surface, image or sync fails with the error EGL defines for that call, so any
// part of the engine that wanted GL falls back as it would on a machine without a GPU driver.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glvnd/libeglabi.h>

#include <cstring>

namespace {

// The address of one of these is the EGLDisplay handle itself, so they live in a static array and
// are never copied out.
struct PlatformDisplay {
  EGLenum platform;
};

// One display per platform the engine may ask for; all of them are the same display-only kind.
PlatformDisplay g_displays[] = {{EGL_PLATFORM_SURFACELESS_MESA},
                                {EGL_PLATFORM_X11_KHR},
                                {EGL_PLATFORM_WAYLAND_KHR},
                                {EGL_PLATFORM_GBM_KHR}};

// EGL keeps its error per thread, so one thread's failure never shows up in another's eglGetError.
thread_local EGLint t_error = EGL_SUCCESS;

// Records the error and passes the failure value through, so a caller can do both in one return. T
// comes from `result`, which is why null strings are cast to const char* first.
template <typename T>
T fail(EGLint error, T result) {
  t_error = error;
  return result;
}

// A successful call also resets the error, so an earlier failure does not linger.
EGLBoolean succeed() {
  t_error = EGL_SUCCESS;
  return EGL_TRUE;
}

// Compares addresses only: an unknown handle is never dereferenced, whatever it points to.
bool ours(EGLDisplay dpy) {
  for (PlatformDisplay& display : g_displays) {
    if (dpy == &display) return true;
  }
  return false;
}

// Answered for EGL_NO_DISPLAY, before any display exists.
constexpr const char* kClientExtensions =
    "EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses";
// Given to GLVND through vendor_string. The platforms named here and the entries of g_displays
// have to agree, or a platform would be offered that get_platform_display turns down.
constexpr const char* kPlatformExtensions =
    "EGL_MESA_platform_surfaceless EGL_KHR_platform_x11 EGL_EXT_platform_x11 "
    "EGL_KHR_platform_wayland EGL_EXT_platform_wayland EGL_KHR_platform_gbm EGL_MESA_platform_gbm";
// These names shape how a context may be asked for; create_context still refuses every request.
constexpr const char* kDisplayExtensions =
    "EGL_KHR_create_context EGL_KHR_no_config_context EGL_KHR_surfaceless_context";

// ---- the vendor's half of GLVND's interface ----

EGLDisplay get_platform_display(EGLenum platform, void*, const EGLAttrib*) {
  // The native display and the attributes are ignored, so repeated requests for one platform get
  // the same handle. Nothing is allocated or connected.
  for (PlatformDisplay& display : g_displays) {
    if (display.platform == platform) return &display;
  }
  return EGL_NO_DISPLAY;  // GLVND asks the next driver
}

// Shared by GLVND's query and bind_api, so the two cannot disagree.
EGLBoolean supports_api(EGLenum api) { return api == EGL_OPENGL_ES_API || api == EGL_OPENGL_API; }

const char* vendor_string(int name) {
  // Null tells GLVND that this driver has nothing to say under that name.
  return name == __EGL_VENDOR_STRING_PLATFORM_EXTENSIONS ? kPlatformExtensions : nullptr;
}

// ---- EGL 1.5, display by display ----

EGLBoolean EGLAPIENTRY initialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
  if (!ours(dpy)) return fail(EGL_BAD_DISPLAY, EGL_FALSE);
  // EGL lets a caller pass null for either number it does not want.
  if (major != nullptr) *major = 1;
  if (minor != nullptr) *minor = 5;
  return succeed();
}

EGLBoolean EGLAPIENTRY terminate(EGLDisplay dpy) {
  // A display holds no state to tear down, so its handle stays valid here and can be initialized
  // again.
  return ours(dpy) ? succeed() : fail(EGL_BAD_DISPLAY, EGL_FALSE);
}

const char* EGLAPIENTRY query_string(EGLDisplay dpy, EGLint name) {
  // Without a display, the extension list is the one string that can be asked for; other names
  // need a display and fail.
  if (dpy == EGL_NO_DISPLAY) {
    if (name == EGL_EXTENSIONS) return kClientExtensions;
    return fail(EGL_BAD_DISPLAY, static_cast<const char*>(nullptr));
  }
  if (!ours(dpy)) return fail(EGL_BAD_DISPLAY, static_cast<const char*>(nullptr));
  // Reset up front for the string cases; the default case then overwrites it through fail.
  t_error = EGL_SUCCESS;
  switch (name) {
    case EGL_VENDOR:
      return "Onvela (no rendering)";
    case EGL_VERSION:
      return "1.5";
    case EGL_CLIENT_APIS:
      return "OpenGL OpenGL_ES";
    case EGL_EXTENSIONS:
      return kDisplayExtensions;
    default:
      return fail(EGL_BAD_PARAMETER, static_cast<const char*>(nullptr));
  }
}

EGLBoolean EGLAPIENTRY get_configs(EGLDisplay dpy, EGLConfig*, EGLint, EGLint* count) {
  if (!ours(dpy)) return fail(EGL_BAD_DISPLAY, EGL_FALSE);
  // The count is the sole output, so it is required. The config array is never written, and
  // finding zero configs is still a success.
  if (count == nullptr) return fail(EGL_BAD_PARAMETER, EGL_FALSE);
  *count = 0;
  return succeed();
}

EGLBoolean EGLAPIENTRY choose_config(EGLDisplay dpy, const EGLint*, EGLConfig* configs, EGLint size,
                                     EGLint* count) {
  // With no configs to filter, the wanted attributes do not matter: every choice matches zero.
  return get_configs(dpy, configs, size, count);
}

EGLBoolean EGLAPIENTRY get_config_attrib(EGLDisplay, EGLConfig, EGLint, EGLint*) {
  // No config was ever handed out, so any handle is a bad one. The display is not looked at, here
  // or in the other calls that can only fail.
  return fail(EGL_BAD_CONFIG, EGL_FALSE);
}

EGLContext EGLAPIENTRY create_context(EGLDisplay, EGLConfig, EGLContext, const EGLint*) {
  // A caller can get here without a config, as EGL_KHR_no_config_context is advertised, so the
  // error is a mismatch and not a bad config.
  return fail(EGL_BAD_MATCH, EGL_NO_CONTEXT);
}

EGLBoolean EGLAPIENTRY destroy_context(EGLDisplay, EGLContext) {
  // create_context never returns a context, so there is none this handle could name.
  return fail(EGL_BAD_CONTEXT, EGL_FALSE);
}

EGLBoolean EGLAPIENTRY query_context(EGLDisplay, EGLContext, EGLint, EGLint*) {
  return fail(EGL_BAD_CONTEXT, EGL_FALSE);
}

// Releasing the current context is the one call that succeeds: there never is one.
EGLBoolean EGLAPIENTRY make_current(EGLDisplay, EGLSurface draw, EGLSurface read, EGLContext ctx) {
  // All three must be empty: a surface without a context, or a context without surfaces, takes the
  // failure below.
  if (ctx == EGL_NO_CONTEXT && draw == EGL_NO_SURFACE && read == EGL_NO_SURFACE) return succeed();
  return fail(EGL_BAD_CONTEXT, EGL_FALSE);
}

EGLSurface EGLAPIENTRY create_window_surface(EGLDisplay, EGLConfig, EGLNativeWindowType,
                                             const EGLint*) {
  // Creating a surface takes a config, and get_configs reports none; the other surface creators
  // fail in the same way.
  return fail(EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

// Stands for both the platform window and the platform pixmap call in kEntries, whose signatures
// are the same.
EGLSurface EGLAPIENTRY create_platform_surface(EGLDisplay, EGLConfig, void*, const EGLAttrib*) {
  return fail(EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLSurface EGLAPIENTRY create_pixmap_surface(EGLDisplay, EGLConfig, EGLNativePixmapType,
                                             const EGLint*) {
  return fail(EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLSurface EGLAPIENTRY create_pbuffer_surface(EGLDisplay, EGLConfig, const EGLint*) {
  return fail(EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLSurface EGLAPIENTRY create_pbuffer_from_client_buffer(EGLDisplay, EGLenum, EGLClientBuffer,
                                                         EGLConfig, const EGLint*) {
  return fail(EGL_BAD_CONFIG, EGL_NO_SURFACE);
}

EGLBoolean EGLAPIENTRY destroy_surface(EGLDisplay, EGLSurface) {
  // No surface can have been created, so every call that takes one reports it as bad.
  return fail(EGL_BAD_SURFACE, EGL_FALSE);
}

EGLBoolean EGLAPIENTRY query_surface(EGLDisplay, EGLSurface, EGLint, EGLint*) {
  return fail(EGL_BAD_SURFACE, EGL_FALSE);
}

EGLBoolean EGLAPIENTRY surface_attrib(EGLDisplay, EGLSurface, EGLint, EGLint) {
  return fail(EGL_BAD_SURFACE, EGL_FALSE);
}

// Serves both eglBindTexImage and eglReleaseTexImage, which share a signature and here a result.
EGLBoolean EGLAPIENTRY surface_call(EGLDisplay, EGLSurface, EGLint) {
  return fail(EGL_BAD_SURFACE, EGL_FALSE);
}

EGLBoolean EGLAPIENTRY swap_buffers(EGLDisplay, EGLSurface) {
  return fail(EGL_BAD_SURFACE, EGL_FALSE);
}

EGLBoolean EGLAPIENTRY copy_buffers(EGLDisplay, EGLSurface, EGLNativePixmapType) {
  return fail(EGL_BAD_SURFACE, EGL_FALSE);
}

EGLBoolean EGLAPIENTRY swap_interval(EGLDisplay, EGLint) {
  // The interval belongs to the current context's surface, and no context can be current.
  return fail(EGL_BAD_CONTEXT, EGL_FALSE);
}

// With no current context, waiting has nothing to wait for.
EGLBoolean EGLAPIENTRY wait_client() { return succeed(); }
EGLBoolean EGLAPIENTRY wait_native(EGLint) { return succeed(); }
EGLBoolean EGLAPIENTRY release_thread() { return succeed(); }

EGLBoolean EGLAPIENTRY bind_api(EGLenum api) {
  // The choice is checked but not stored, since no context will ever be created from it.
  return supports_api(api) ? succeed() : fail(EGL_BAD_PARAMETER, EGL_FALSE);
}

EGLint EGLAPIENTRY get_error() {
  // Copied before the reset: reading the error also clears it, so a second call in a row returns
  // EGL_SUCCESS.
  const EGLint error = t_error;
  t_error = EGL_SUCCESS;
  return error;
}

EGLSync EGLAPIENTRY create_sync(EGLDisplay, EGLenum, const EGLAttrib*) {
  return fail(EGL_BAD_MATCH, EGL_NO_SYNC);
}

EGLBoolean EGLAPIENTRY destroy_sync(EGLDisplay, EGLSync) {
  return fail(EGL_BAD_PARAMETER, EGL_FALSE);
}

EGLint EGLAPIENTRY client_wait_sync(EGLDisplay, EGLSync, EGLint, EGLTime) {
  // This call returns an EGLint status rather than an EGLBoolean, so the cast gives fail the
  // matching type.
  return fail(EGL_BAD_PARAMETER, static_cast<EGLint>(EGL_FALSE));
}

EGLBoolean EGLAPIENTRY get_sync_attrib(EGLDisplay, EGLSync, EGLint, EGLAttrib*) {
  return fail(EGL_BAD_PARAMETER, EGL_FALSE);
}

EGLBoolean EGLAPIENTRY wait_sync(EGLDisplay, EGLSync, EGLint) {
  return fail(EGL_BAD_PARAMETER, EGL_FALSE);
}

EGLImage EGLAPIENTRY create_image(EGLDisplay, EGLContext, EGLenum, EGLClientBuffer,
                                  const EGLAttrib*) {
  // Images are refused at creation, so destroy_image has no valid handle to accept.
  return fail(EGL_BAD_MATCH, EGL_NO_IMAGE);
}

EGLBoolean EGLAPIENTRY destroy_image(EGLDisplay, EGLImage) {
  return fail(EGL_BAD_PARAMETER, EGL_FALSE);
}

struct Entry {
  const char* name;
  // The type is erased here; whoever looks the function up must cast it back to the signature of
  // the EGL call in `name`.
  void* function;
};

template <typename F>
void* entry(F* function) {
  // Turning a function pointer into an object pointer is not portable C++, but POSIX systems
  // support it, as dlsym depends on it.
  return reinterpret_cast<void*>(function);
}

// The functions above have internal linkage, so this table is how GLVND reaches them: one left out
// would not be found. The lookup is linear, so order is free, and one function may stand under
// several names, as wait_client does.
const Entry kEntries[] = {
    {"eglInitialize", entry(initialize)},
    {"eglTerminate", entry(terminate)},
    {"eglQueryString", entry(query_string)},
    {"eglGetConfigs", entry(get_configs)},
    {"eglChooseConfig", entry(choose_config)},
    {"eglGetConfigAttrib", entry(get_config_attrib)},
    {"eglCreateContext", entry(create_context)},
    {"eglDestroyContext", entry(destroy_context)},
    {"eglQueryContext", entry(query_context)},
    {"eglMakeCurrent", entry(make_current)},
    {"eglCreateWindowSurface", entry(create_window_surface)},
    {"eglCreatePlatformWindowSurface", entry(create_platform_surface)},
    {"eglCreatePixmapSurface", entry(create_pixmap_surface)},
    {"eglCreatePlatformPixmapSurface", entry(create_platform_surface)},
    {"eglCreatePbufferSurface", entry(create_pbuffer_surface)},
    {"eglCreatePbufferFromClientBuffer", entry(create_pbuffer_from_client_buffer)},
    {"eglDestroySurface", entry(destroy_surface)},
    {"eglQuerySurface", entry(query_surface)},
    {"eglSurfaceAttrib", entry(surface_attrib)},
    {"eglBindTexImage", entry(surface_call)},
    {"eglReleaseTexImage", entry(surface_call)},
    {"eglSwapBuffers", entry(swap_buffers)},
    {"eglCopyBuffers", entry(copy_buffers)},
    {"eglSwapInterval", entry(swap_interval)},
    {"eglWaitClient", entry(wait_client)},
    {"eglWaitGL", entry(wait_client)},
    {"eglWaitNative", entry(wait_native)},
    {"eglReleaseThread", entry(release_thread)},
    {"eglBindAPI", entry(bind_api)},
    {"eglGetError", entry(get_error)},
    {"eglCreateSync", entry(create_sync)},
    {"eglDestroySync", entry(destroy_sync)},
    {"eglClientWaitSync", entry(client_wait_sync)},
    {"eglGetSyncAttrib", entry(get_sync_attrib)},
    {"eglWaitSync", entry(wait_sync)},
    {"eglCreateImage", entry(create_image)},
    {"eglDestroyImage", entry(destroy_image)},
};

void* proc_address(const char* name) {
  for (const Entry& e : kEntries) {
    if (std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;  // no extension functions
}

// GLVND uses these two to dispatch a driver's own extension functions. There are none, so there is
// no stub to return and no index to keep.
void* dispatch_address(const char*) { return nullptr; }
void set_dispatch_index(const char*, int) {}

}  // namespace

// GLVND loads the driver and looks this name up, so it needs C linkage and default visibility even
// when the rest of the library is built hidden.
extern "C" __attribute__((visibility("default"))) EGLBoolean __egl_Main(uint32_t version,
                                                                        const __EGLapiExports*,
                                                                        __EGLvendorInfo*,
                                                                        __EGLapiImports* imports) {
  // Checked before `imports` is touched, because the layout of that table is only agreed within
  // one major version. EGL_FALSE turns the driver down.
  if (EGL_VENDOR_ABI_GET_MAJOR_VERSION(version) != EGL_VENDOR_ABI_MAJOR_VERSION) return EGL_FALSE;
  // From here on GLVND calls the driver through these pointers; they refer to static functions and
  // stay valid while the library is loaded.
  imports->getPlatformDisplay = get_platform_display;
  imports->getSupportsAPI = supports_api;
  imports->getVendorString = vendor_string;
  imports->getProcAddress = proc_address;
  imports->getDispatchAddress = dispatch_address;
  imports->setDispatchIndex = set_dispatch_index;
  return EGL_TRUE;
}
