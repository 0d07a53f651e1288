// The display-only EGL driver, reached the way the web engine reaches it: through GLVND's libEGL,
// with the driver list pointed at the manifest the build writes (ctest sets the variable).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Pads both the list and the word with spaces so that only whole words match: "OpenGL" is not
// found in a list that holds just "OpenGL_ES". A null list, which eglQueryString returns on
// failure, contains no word.
bool has_word(const char* list, const std::string& word) {
  const std::string padded = " " + std::string(list != nullptr ? list : "") + " ";
  return padded.find(" " + word + " ") != std::string::npos;
}

TEST(DisplayOnlyEgl, EveryPlatformOpensADisplayThatMakesNothing) {
  // Asked without a display, this gives the client extensions. The surfaceless platform has to be
  // among them before a display of that kind is requested.
  ASSERT_TRUE(
      has_word(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"));
  for (const EGLenum platform : {EGL_PLATFORM_SURFACELESS_MESA, EGL_PLATFORM_X11_KHR,
                                 EGL_PLATFORM_WAYLAND_KHR, EGL_PLATFORM_GBM_KHR}) {
    SCOPED_TRACE(platform);
    EGLDisplay dpy = eglGetPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_NE(dpy, EGL_NO_DISPLAY);
    EGLint major = 0, minor = 0;
    ASSERT_TRUE(eglInitialize(dpy, &major, &minor));
    // Folds the version into one number, so 1.5 gives 15.
    EXPECT_EQ(major * 10 + minor, 15);
    EXPECT_STREQ(eglQueryString(dpy, EGL_VENDOR), "Onvela (no rendering)");
    EXPECT_TRUE(has_word(eglQueryString(dpy, EGL_CLIENT_APIS), "OpenGL_ES"));

    // Starts at -1 so that a call which leaves the count untouched cannot pass for one that
    // reports zero.
    EGLint count = -1;
    EXPECT_TRUE(eglGetConfigs(dpy, nullptr, 0, &count));
    EXPECT_EQ(count, 0);
    const EGLint rgba[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    // With no configuration to choose, this stays null and is handed to eglCreatePbufferSurface
    // below, hence the EGL_BAD_CONFIG expected there.
    EGLConfig config = nullptr;
    count = -1;
    EXPECT_TRUE(eglChooseConfig(dpy, rgba, &config, 1, &count));
    EXPECT_EQ(count, 0);

    // What a caller wanting GL asks for fails, with the error it can read and fall back on.
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
    const EGLint gles2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EXPECT_EQ(eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, gles2), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EXPECT_EQ(eglCreatePbufferSurface(dpy, config, size), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_CONFIG);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);  // read once, then cleared
    // Releasing the current context must succeed even though none could be created.
    EXPECT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    EXPECT_TRUE(eglTerminate(dpy));
  }
}

TEST(DisplayOnlyEgl, NoSystemDriverComesAlong) {
  EGLDisplay dpy =
      eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  // Initialising comes before reading the maps, so that whatever driver libraries this brings in
  // are already mapped.
  ASSERT_TRUE(eglInitialize(dpy, nullptr, nullptr));
  std::ifstream maps("/proc/self/maps");
  bool ours = false;
  for (std::string line; std::getline(maps, line);) {
    // One matching line is enough for our driver, whereas the system libraries below must be
    // absent from every line.
    ours = ours || line.find("/libonvela_display_egl.so") != std::string::npos;
    for (const char* system : {"_dri.so", "/libLLVM", "/libEGL_mesa"}) {
      EXPECT_EQ(line.find(system), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(ours) << "the driver list did not lead to the display-only driver";
}

}  // namespace
