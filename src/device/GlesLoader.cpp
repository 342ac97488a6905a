/*
 * Brings OpenGL ES up through dlopen, with one static driver state and one static table of GL
 * entry points shared by all the functions. The calls build on one another: gles_load_library
 * fills the EGL record, gles_create_context uses it to make a context on SDL's window or a
 * pbuffer, and gles_load_functions fills the table that the drawing helpers read.
 * gles_swap_buffers then presents frames and flags a lost context. gles_release_context drops the
 * context and the table but keeps the libraries, so another context can follow without a reload;
 * gles_shutdown drops the libraries too.
 */
#include "device/GlesLoader.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"

namespace {

GlesDriverState theDriver;
GlesFunctions theTable{};

// Quad vertices come top-left, top-right, bottom-right, bottom-left: these
// indices make them a triangle strip, or the lines 0-1 and 3-2.
const GLubyte kQuadIndices[4] = {0, 1, 3, 2};

// The libraries stay mapped once loaded: llvmpipe's threads and the EGL
// vendor library outlive a close, so releasing a handle only forgets it.
void* OpenLibrary(const std::string& name) { return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }

// Leaves the pointers in d.egl as they are, so callers clear or refill that record themselves.
void CloseLibraries(GlesDriverState& d)
{
    if (d.glesLibrary)
        dlclose(d.glesLibrary);
    if (d.eglLibrary)
        dlclose(d.eglLibrary);
    d.glesLibrary = d.eglLibrary = nullptr;
    d.libraryLoaded = 0;
}

// F is deduced from the table member, so the cast always matches the declared signature. A missing
// symbol just stores null; the caller decides whether that matters.
template <typename F>
void Resolve(void* library, F& entry, const char* name)
{
    entry = reinterpret_cast<F>(dlsym(library, name));
}

// The X display and window of SDL's video window, when its driver has them.
bool WindowOfSdl(Display*& display, Window& window)
{
    SDL_SysWMinfo info;
    // SDL_GetWMInfo reads the version from the struct to learn which layout the caller was built
    // with, so it must be filled in first.
    SDL_VERSION(&info.version);
    // The X11 member is part of a union and means something only when the subsystem says X11;
    // SDL's dummy driver fails this test and leads to off-screen drawing.
    if (SDL_GetVideoSurface() == nullptr || SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    window = info.info.x11.window;
    return display != nullptr && window != 0;
}

// The attribute list for a screen depth; false for a depth without one.
bool ConfigAttributes(int depth, bool offscreen, EGLint (&list)[11])
{
    EGLint r, g, b;
    // Sizes are red, green, blue. An 8-bit screen, for one, falls to the default and leaves the
    // list unwritten.
    switch (depth) {
    case 15: r = 5, g = 5, b = 5; break;
    case 16: r = 5, g = 6, b = 5; break;
    case 24:
    case 32: r = 8, g = 8, b = 8; break;
    default: return false;
    }
    // Four pairs make 8 entries, the off-screen pair makes 10 and the terminator 11, exactly the
    // array's size; a further pair needs a larger array here and in the caller.
    int n = 0;
    for (EGLint v : {kEglRedSize, r, kEglGreenSize, g, kEglBlueSize, b, kEglDepthSize, (EGLint)16})
        list[n++] = v;
    // EGL looks for window-capable configurations when no surface type is given, so a pbuffer has
    // to be asked for.
    if (offscreen) {
        list[n++] = kEglSurfaceType;
        list[n++] = kEglPbufferBit;
    }
    list[n] = kEglNone;
    return true;
}

// Undoes what a context set-up made, in reverse.
void DestroyEglObjects(GlesDriverState& d)
{
    const EglFunctions& e = d.egl;
    // Surface and context are only ever made on a display, so without one there is nothing to
    // destroy. The single checks below let this run after a set-up that stopped halfway.
    if (d.display) {
        // Unbinding comes first because EGL puts off destroying a context or surface that is still
        // current.
        if (e.eglMakeCurrent)
            e.eglMakeCurrent(d.display, nullptr, nullptr, nullptr);
        if (d.context && e.eglDestroyContext)
            e.eglDestroyContext(d.display, d.context);
        if (d.surface && e.eglDestroySurface)
            e.eglDestroySurface(d.display, d.surface);
        if (e.eglTerminate)
            e.eglTerminate(d.display);
    }
    // Clearing the handles makes a second call do no EGL work. The EGL entry points and the
    // generation count stay for the next context.
    d.display = d.surface = d.context = nullptr;
    d.nativeDisplay = nullptr;
    d.nativeWindow = 0;
    d.offscreen = 0;
    d.contextCreated = 0;
}

} // namespace

GlesDriverState& TheGlesDriver() { return theDriver; }
GlesFunctions& TheGles() { return theTable; }

// Both tests are needed: the context is made before the table is filled, and between the two steps
// nothing can be drawn yet.
bool gles_ready() { return theDriver.contextCreated && theTable.glDrawElements != nullptr; }

int gles_load_library()
{
    GlesDriverState& d = theDriver;
    // The live context was made through the loaded libraries, and the code below replaces them and
    // forgets its handles.
    if (d.contextCreated) {
        SDL_SetError("OpenGL context already created");
        return -1;
    }
    // Both new libraries are opened before the old ones are closed, so a wrong file name leaves
    // the earlier pair in use. The EGL library is tried only after the GL ES one, so on failure
    // only the latter can need closing.
    void* gles = OpenLibrary(d.glesLibraryName);
    void* egl = gles ? OpenLibrary(d.eglLibraryName) : nullptr;
    if (!gles || !egl) {
        if (gles)
            dlclose(gles);
        SDL_SetError("Could not load OpenGL library");
        return -1;
    }
    CloseLibraries(d);
    d.contextCreated = 0;
    d.nativeDisplay = nullptr;
    d.nativeWindow = 0;
    d.display = d.surface = d.context = nullptr;
    d.offscreen = 0;
    // Starts from an empty record so that eglGetPlatformDisplay, which is looked up only under a
    // condition, cannot keep a pointer from the previous library.
    d.egl = EglFunctions{};
    EglFunctions& e = d.egl;
    Resolve(egl, e.eglGetProcAddress, "eglGetProcAddress");
    Resolve(egl, e.eglMakeCurrent, "eglMakeCurrent");
    Resolve(egl, e.eglGetDisplay, "eglGetDisplay");
    Resolve(egl, e.eglCreateWindowSurface, "eglCreateWindowSurface");
    Resolve(egl, e.eglCreateContext, "eglCreateContext");
    Resolve(egl, e.eglDestroyContext, "eglDestroyContext");
    Resolve(egl, e.eglDestroySurface, "eglDestroySurface");
    Resolve(egl, e.eglTerminate, "eglTerminate");
    Resolve(egl, e.eglSwapBuffers, "eglSwapBuffers");
    Resolve(egl, e.eglCopyBuffers, "eglCopyBuffers");
    Resolve(egl, e.eglInitialize, "eglInitialize");
    Resolve(egl, e.eglChooseConfig, "eglChooseConfig");
    Resolve(egl, e.eglGetError, "eglGetError");
    Resolve(egl, e.eglCreatePbufferSurface, "eglCreatePbufferSurface");
    if (e.eglGetProcAddress)
        e.eglGetPlatformDisplay =
            reinterpret_cast<decltype(e.eglGetPlatformDisplay)>(e.eglGetProcAddress("eglGetPlatformDisplay"));
    // Only entries that are later called without a null test are required here, together with
    // eglDestroySurface; a library lacking the optional ones still loads.
    if (!e.eglMakeCurrent || !e.eglGetDisplay || !e.eglCreateWindowSurface || !e.eglCreateContext ||
        !e.eglDestroySurface || !e.eglSwapBuffers || !e.eglInitialize || !e.eglChooseConfig) {
        // The handles are not in the driver state yet, so CloseLibraries would miss them.
        dlclose(egl);
        dlclose(gles);
        d.egl = EglFunctions{};
        SDL_SetError("Could not retrieve OpenGL functions");
        return -1;
    }
    // Stored only after the check, so libraryLoaded means both handles and the required entries
    // are present.
    d.glesLibrary = gles;
    d.eglLibrary = egl;
    d.libraryLoaded = 1;
    return 0;
}

void* gles_get_proc_address(const char* name)
{
    GlesDriverState& d = theDriver;
    if (!name || !d.libraryLoaded)
        return nullptr;
    // EGL libraries may answer only for extension functions here, so core GL ES names fall back to
    // the library's own symbols.
    void* p = d.egl.eglGetProcAddress ? d.egl.eglGetProcAddress(name) : nullptr;
    if (!p && d.glesLibrary)
        p = dlsym(d.glesLibrary, name);
    return p;
}

int gles_get_attribute(int, int*) { return -1; }

int gles_make_current()
{
    GlesDriverState& d = theDriver;
    // After a release the display is null, so this reports an error and does not call EGL with
    // dead handles.
    if (!d.display || !d.egl.eglMakeCurrent ||
        d.egl.eglMakeCurrent(d.display, d.surface, d.surface, d.context) != kEglTrue) {
        SDL_SetError("Unable to make GL context current");
        return -1;
    }
    return 0;
}

void gles_swap_buffers()
{
    GlesDriverState& d = theDriver;
    if (!d.display || !d.egl.eglSwapBuffers)
        return;
    // The error is read straight after the failed swap because the next EGL call would replace it.
    // A swap that fails for another reason is passed over silently.
    if (d.egl.eglSwapBuffers(d.display, d.surface) != kEglTrue && d.egl.eglGetError &&
        d.egl.eglGetError() == kEglContextLost) {
        // The engine's next tick sets the same mode again.
        d.contextLost = 1;
        display_mark_lost();
    }
}

int gles_screen_depth()
{
    // A setting of 0 means none was given.
    const int set = TheDeviceSystem().screenDepth;
    if (set != 0)
        return set;
    Display* x = nullptr;
    Window w = 0;
    if (WindowOfSdl(x, w))
        return DefaultDepth(x, DefaultScreen(x));
    return 32;
}

int gles_create_context()
{
    GlesDriverState& d = theDriver;
    const EglFunctions& e = d.egl;
    if (!d.libraryLoaded)
        return 0;
    // An existing context counts as success and does not raise the generation, so textures made on
    // it stay valid.
    if (d.contextCreated)
        return 1;
    Display* x = nullptr;
    Window window = 0;
    // This one answer decides the configuration asked for, the display opened and the kind of
    // surface made, so the three always agree.
    const bool windowed = WindowOfSdl(x, window);
    EGLint attributes[11];
    if (!ConfigAttributes(gles_screen_depth(), !windowed, attributes))
        return 0;

    // The window's display; off screen Mesa's surfaceless platform, which
    // needs no window system, else the default display.
    if (windowed) {
        d.nativeDisplay = x;
        d.display = e.eglGetDisplay(x);
    } else {
        if (e.eglGetPlatformDisplay)
            d.display = e.eglGetPlatformDisplay((GLenum)kEglPlatformSurfacelessMesa, nullptr, nullptr);
        // Catches both a missing platform lookup and one that returned no display.
        if (!d.display)
            d.display = e.eglGetDisplay(nullptr);
    }
    if (!d.display)
        return 0;
    EGLint major = 0, minor = 0;
    EGLConfig configs[10] = {};
    EGLint count = 0;
    // A count of 0 must fail here, since configs[0] would otherwise be passed on as a null
    // configuration.
    if (e.eglInitialize(d.display, &major, &minor) != kEglTrue ||
        e.eglChooseConfig(d.display, attributes, configs, 10, &count) != kEglTrue || count < 1) {
        DestroyEglObjects(d);
        return 0;
    }
    if (windowed) {
        d.nativeWindow = (EGLNativeWindowType)window;
        // The first configuration is taken as EGL sorted it. As the sizes asked for are minimums,
        // a 5-6-5 request can end with an 8-8-8 configuration.
        d.surface = e.eglCreateWindowSurface(d.display, configs[0], d.nativeWindow, nullptr);
    } else if (e.eglCreatePbufferSurface) {
        // The size is read from the display driver's state at this moment, so the mode's width and
        // height must be set there before the context is made.
        const DisplayDriverState& dd = TheDisplay();
        const EGLint size[] = {kEglWidth, dd.modeWidth, kEglHeight, dd.modeHeight, kEglNone};
        d.surface = e.eglCreatePbufferSurface(d.display, configs[0], size);
        d.offscreen = 1;
    }
    // An empty list gives a version 1 context, EGL's default, which matches the fixed-function
    // entry points in the table.
    const EGLint none[] = {kEglNone};
    if (d.surface)
        d.context = e.eglCreateContext(d.display, configs[0], nullptr, none);
    // Failures of the surface, the context and the binding all meet here; a missing pbuffer entry
    // arrives as a null surface.
    if (!d.surface || !d.context || e.eglMakeCurrent(d.display, d.surface, d.surface, d.context) != kEglTrue) {
        DestroyEglObjects(d);
        return 0;
    }
    d.contextCreated = 1;
    d.contextLost = 0;
    // Counted only on success, so a texture that remembers an older number can tell that its name
    // belongs to a context now gone.
    ++d.generation;
    return 1;
}

int gles_load_functions()
{
    // Filled locally and copied at the end, so the shared table never shows a half-resolved state.
    GlesFunctions t{};
    struct Entry {
        const char* name;
        void** slot;
    };
// Name and slot come from the same token, so a string cannot be paired with the wrong member.
#define PEL_GLES_ENTRY(f) Entry{#f, reinterpret_cast<void**>(&t.f)}
    const Entry entries[] = {
        PEL_GLES_ENTRY(glBindTexture),     PEL_GLES_ENTRY(glBlendFunc),         PEL_GLES_ENTRY(glClear),
        PEL_GLES_ENTRY(glClearDepthx),     PEL_GLES_ENTRY(glClearColorx),       PEL_GLES_ENTRY(glColor4x),
        PEL_GLES_ENTRY(glDeleteTextures),  PEL_GLES_ENTRY(glDepthFunc),         PEL_GLES_ENTRY(glDisable),
        PEL_GLES_ENTRY(glDisableClientState), PEL_GLES_ENTRY(glDrawElements),   PEL_GLES_ENTRY(glEnable),
        PEL_GLES_ENTRY(glEnableClientState), PEL_GLES_ENTRY(glFinish),          PEL_GLES_ENTRY(glFlush),
        PEL_GLES_ENTRY(glGenTextures),     PEL_GLES_ENTRY(glGetError),          PEL_GLES_ENTRY(glGetIntegerv),
        PEL_GLES_ENTRY(glGetString),       PEL_GLES_ENTRY(glHint),              PEL_GLES_ENTRY(glLoadIdentity),
        PEL_GLES_ENTRY(glMatrixMode),      PEL_GLES_ENTRY(glOrthox),            PEL_GLES_ENTRY(glPixelStorei),
        PEL_GLES_ENTRY(glPopMatrix),       PEL_GLES_ENTRY(glPushMatrix),        PEL_GLES_ENTRY(glRotatex),
        PEL_GLES_ENTRY(glScalex),          PEL_GLES_ENTRY(glShadeModel),        PEL_GLES_ENTRY(glTexCoordPointer),
        PEL_GLES_ENTRY(glTexEnvx),         PEL_GLES_ENTRY(glTexEnvxv),          PEL_GLES_ENTRY(glTexImage2D),
        PEL_GLES_ENTRY(glTexParameterx),   PEL_GLES_ENTRY(glTexSubImage2D),     PEL_GLES_ENTRY(glTranslatex),
        PEL_GLES_ENTRY(glVertexPointer),   PEL_GLES_ENTRY(glViewport),          PEL_GLES_ENTRY(glScissor),
    };
#undef PEL_GLES_ENTRY
    static_assert(sizeof(entries) / sizeof(entries[0]) == sizeof(GlesFunctions) / sizeof(void*),
                  "every entry point of the table is resolved");
    // Needs loaded libraries: without them the first lookup, glBindTexture, returns null and the
    // call fails there.
    for (const Entry& entry : entries) {
        *entry.slot = gles_get_proc_address(entry.name);
        if (!*entry.slot) {
            // Also wipes a table left by an earlier mode, so gles_ready turns false.
            theTable = GlesFunctions{};
            SDL_SetError("Couldn't load GL function: %s\n", entry.name);
            return -1;
        }
    }
    theTable = t;
    return 0;
}

void gles_release_context()
{
    // The table goes first, so the drawing helpers already return early once the context is
    // destroyed.
    theTable = GlesFunctions{};
    DestroyEglObjects(theDriver);
}

void gles_shutdown()
{
    // The EGL objects must go while the entry points are still held, as they are destroyed through
    // them; the record is cleared last.
    gles_release_context();
    CloseLibraries(theDriver);
    theDriver.egl = EglFunctions{};
}

void gles_draw_quad(const GLshort* vertices, const GLfixed* texCoords, int components)
{
    const GlesFunctions& gl = theTable;
    if (!gl.glDrawElements)
        return;
    gl.glEnableClientState(kGlVertexArray);
    gl.glEnableClientState(kGlTextureCoordArray);
    // A stride of 0 means tightly packed: 8 fixed-point values here, and 4 * components shorts for
    // the vertices, so 12 when depth is included.
    gl.glTexCoordPointer(2, kGlFixed, 0, texCoords);
    gl.glVertexPointer(components, kGlShort, 0, vertices);
    gl.glDrawElements(kGlTriangleStrip, 4, kGlUnsignedByte, kQuadIndices);
    // Both arrays are switched off again so that a later draw does not read through these
    // pointers, which may belong to the caller's stack.
    gl.glDisableClientState(kGlVertexArray);
    gl.glDisableClientState(kGlTextureCoordArray);
}

void gles_draw_colored(GLenum mode, const GLshort* vertices)
{
    const GlesFunctions& gl = theTable;
    if (!gl.glDrawElements)
        return;
    // No texture coordinate array is enabled, so this relies on gles_draw_quad having switched its
    // own off.
    gl.glEnableClientState(kGlVertexArray);
    gl.glVertexPointer(3, kGlShort, 0, vertices);
    gl.glDrawElements(mode, 4, kGlUnsignedByte, kQuadIndices);
    gl.glDisableClientState(kGlVertexArray);
}
