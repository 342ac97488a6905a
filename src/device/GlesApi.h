// The OpenGL ES 1.1 and EGL interface as the player uses it: the types, the
// constants and the entry points it calls, declared here from the Khronos
// definitions of their values and signatures. The libraries are loaded at
// run time (GlesLoader), so nothing links against them and no system GL
// header is needed.
#pragma once
#include <cstdint>

using GLenum = uint32_t;
using GLuint = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLfixed = int32_t;
using GLclampx = int32_t;
using GLbitfield = uint32_t;
using GLshort = int16_t;
using GLubyte = uint8_t;

using EGLint = int32_t;
using EGLBoolean = uint32_t;
using EGLDisplay = void*;
using EGLConfig = void*;
using EGLSurface = void*;
using EGLContext = void*;
using EGLNativeDisplayType = void*;        // an X11 Display
using EGLNativeWindowType = unsigned long;  // an X11 Window
using EGLNativePixmapType = unsigned long;

// GL ES constants.
inline constexpr GLenum kGlNoError = 0;
// Lines take the indices in pairs, so the helpers' order 0, 1, 3, 2 gives two separate edges, 0-1
// and 3-2, and not a closed outline.
inline constexpr GLenum kGlLines = 0x0001;
// A strip builds a triangle from every three neighbouring indices: 0, 1, 3, 2 gives 0-1-3 and
// 1-3-2, which together cover the quad.
inline constexpr GLenum kGlTriangleStrip = 0x0005;
// The two buffer bits are masks, so one glClear can take both: 0x4000 | 0x0100 is 0x4100.
inline constexpr GLbitfield kGlDepthBufferBit = 0x0100;
inline constexpr GLbitfield kGlColorBufferBit = 0x4000;
inline constexpr GLenum kGlSrcAlpha = 0x0302;
inline constexpr GLenum kGlOneMinusSrcAlpha = 0x0303;
inline constexpr GLenum kGlBlend = 0x0BE2;          // capability and texture environment mode
inline constexpr GLenum kGlDither = 0x0BD0;
inline constexpr GLenum kGlScissorTest = 0x0C11;
inline constexpr GLenum kGlPerspectiveCorrectionHint = 0x0C50;
// GL starts with an alignment of 4, which expects rows of pixels to begin on 4-byte steps: a row
// of three 16-bit pixels is 6 bytes but is read as 8 unless this is lowered.
inline constexpr GLenum kGlUnpackAlignment = 0x0CF5;
inline constexpr GLenum kGlMaxTextureSize = 0x0D33;
inline constexpr GLenum kGlTexture2D = 0x0DE1;
// As an index type this must agree with the element type of the index array; the quad indices are
// GLubyte for that reason.
inline constexpr GLenum kGlUnsignedByte = 0x1401;
inline constexpr GLenum kGlShort = 0x1402;
// Marks 16.16 fixed-point data, where 1.0 is 65536 and 0.5 is 32768.
inline constexpr GLenum kGlFixed = 0x140C;
inline constexpr GLenum kGlModelview = 0x1700;
inline constexpr GLenum kGlProjection = 0x1701;
inline constexpr GLenum kGlRgba = 0x1908;
inline constexpr GLenum kGlFlat = 0x1D00;
inline constexpr GLenum kGlReplace = 0x1E01;
inline constexpr GLenum kGlRenderer = 0x1F01;
inline constexpr GLenum kGlVersion = 0x1F02;
inline constexpr GLenum kGlFastest = 0x1101;
inline constexpr GLenum kGlModulate = 0x2100;
inline constexpr GLenum kGlTextureEnvMode = 0x2200;
inline constexpr GLenum kGlTextureEnvColor = 0x2201;
inline constexpr GLenum kGlTextureEnv = 0x2300;
inline constexpr GLenum kGlNearest = 0x2600;
inline constexpr GLenum kGlLinear = 0x2601;
inline constexpr GLenum kGlTextureMagFilter = 0x2800;
inline constexpr GLenum kGlTextureMinFilter = 0x2801;
inline constexpr GLenum kGlTextureWrapS = 0x2802;
inline constexpr GLenum kGlTextureWrapT = 0x2803;
// Shares the value 0x3000 with kEglSuccess below; the two belong to different interfaces, so a GL
// value must not be compared with an EGL one.
inline constexpr GLenum kGlClipPlane0 = 0x3000;
inline constexpr GLenum kGlVertexArray = 0x8074;
inline constexpr GLenum kGlTextureCoordArray = 0x8078;
inline constexpr GLenum kGlMultisample = 0x809D;
inline constexpr GLenum kGlClampToEdge = 0x812F;

// EGL constants.
inline constexpr EGLBoolean kEglTrue = 1;
inline constexpr EGLint kEglSuccess = 0x3000;
// An error code and not a return value: a failed eglSwapBuffers only says false, and eglGetError
// must then be asked for this.
inline constexpr EGLint kEglContextLost = 0x300E;
// The size names are keys in an attribute list, each followed by its value. eglChooseConfig treats
// colour and depth sizes as minimums.
inline constexpr EGLint kEglBlueSize = 0x3022;
inline constexpr EGLint kEglGreenSize = 0x3023;
inline constexpr EGLint kEglRedSize = 0x3024;
inline constexpr EGLint kEglDepthSize = 0x3025;
inline constexpr EGLint kEglSurfaceType = 0x3033;
// Ends every attribute list; a list holding nothing else asks for the defaults.
inline constexpr EGLint kEglNone = 0x3038;
inline constexpr EGLint kEglHeight = 0x3056;
inline constexpr EGLint kEglWidth = 0x3057;
// A bit for the value after kEglSurfaceType, not a key of its own.
inline constexpr EGLint kEglPbufferBit = 0x0001;
// Declared as EGLint like its neighbours, while eglGetPlatformDisplay takes a GLenum, hence the
// cast at the call.
inline constexpr EGLint kEglPlatformSurfacelessMesa = 0x31DD;

// The GL ES entry points an OpenGL ES mode resolves by name. Every entry is
// null while no such mode is set.
struct GlesFunctions {
    // This struct may hold function pointers only: gles_load_functions divides its size by the
    // size of a pointer and compares that with its list of names, so a member added here must be
    // added there or the build stops.
    void (*glBindTexture)(GLenum target, GLuint texture);
    void (*glBlendFunc)(GLenum sfactor, GLenum dfactor);
    void (*glClear)(GLbitfield mask);
    // Entry points ending in x take 16.16 fixed point, so the far depth 1.0 is passed as 65536.
    void (*glClearDepthx)(GLclampx depth);
    void (*glClearColorx)(GLclampx red, GLclampx green, GLclampx blue, GLclampx alpha);
    void (*glColor4x)(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha);
    void (*glDeleteTextures)(GLsizei n, const GLuint* textures);
    void (*glDepthFunc)(GLenum func);
    void (*glDisable)(GLenum cap);
    void (*glDisableClientState)(GLenum array);
    // The drawing helpers and gles_ready test this one pointer for the whole table, which works
    // because the loader publishes the table complete or leaves it empty.
    void (*glDrawElements)(GLenum mode, GLsizei count, GLenum type, const void* indices);
    void (*glEnable)(GLenum cap);
    void (*glEnableClientState)(GLenum array);
    void (*glFinish)();
    void (*glFlush)();
    void (*glGenTextures)(GLsizei n, GLuint* textures);
    GLenum (*glGetError)();
    void (*glGetIntegerv)(GLenum pname, GLint* params);
    const GLubyte* (*glGetString)(GLenum name);
    void (*glHint)(GLenum target, GLenum mode);
    void (*glLoadIdentity)();
    void (*glMatrixMode)(GLenum mode);
    void (*glOrthox)(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed zNear, GLfixed zFar);
    void (*glPixelStorei)(GLenum pname, GLint param);
    void (*glPopMatrix)();
    void (*glPushMatrix)();
    // The angle is in degrees, also as 16.16: a quarter turn is 90 * 65536 = 5898240.
    void (*glRotatex)(GLfixed angle, GLfixed x, GLfixed y, GLfixed z);
    void (*glScalex)(GLfixed x, GLfixed y, GLfixed z);
    void (*glShadeModel)(GLenum mode);
    // With client arrays GL keeps only the pointer and reads the data at the draw call, so the
    // array must live until glDrawElements returns.
    void (*glTexCoordPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
    void (*glTexEnvx)(GLenum target, GLenum pname, GLfixed param);
    void (*glTexEnvxv)(GLenum target, GLenum pname, const GLfixed* params);
    // In OpenGL ES 1.1 internalformat has to equal format; no conversion between them is made.
    void (*glTexImage2D)(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                         GLint border, GLenum format, GLenum type, const void* pixels);
    void (*glTexParameterx)(GLenum target, GLenum pname, GLfixed param);
    void (*glTexSubImage2D)(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                            GLsizei height, GLenum format, GLenum type, const void* pixels);
    void (*glTranslatex)(GLfixed x, GLfixed y, GLfixed z);
    void (*glVertexPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
    void (*glViewport)(GLint x, GLint y, GLsizei width, GLsizei height);
    // Restricts drawing to the game's part of a larger surface.
    void (*glScissor)(GLint x, GLint y, GLsizei width, GLsizei height);
};

// The EGL entry points of the driver's OpenGL record.
struct EglFunctions {
    void* (*eglGetProcAddress)(const char* name);
    // Null surfaces with a null context unbind the current context, which is how the loader lets
    // go of it before destroying it.
    EGLBoolean (*eglMakeCurrent)(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx);
    EGLDisplay (*eglGetDisplay)(EGLNativeDisplayType display);
    EGLSurface (*eglCreateWindowSurface)(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win,
                                         const EGLint* attribs);
    EGLContext (*eglCreateContext)(EGLDisplay dpy, EGLConfig config, EGLContext share, const EGLint* attribs);
    // The loader accepts a library without this entry, so callers test it for null; the same goes
    // for eglTerminate, eglGetError and eglCreatePbufferSurface.
    EGLBoolean (*eglDestroyContext)(EGLDisplay dpy, EGLContext ctx);
    EGLBoolean (*eglDestroySurface)(EGLDisplay dpy, EGLSurface surface);
    EGLBoolean (*eglTerminate)(EGLDisplay dpy);
    EGLBoolean (*eglSwapBuffers)(EGLDisplay dpy, EGLSurface surface);
    EGLBoolean (*eglCopyBuffers)(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target);
    EGLBoolean (*eglInitialize)(EGLDisplay dpy, EGLint* major, EGLint* minor);
    // Can succeed and still report a count of 0 when no configuration matches, so the count needs
    // its own check.
    EGLBoolean (*eglChooseConfig)(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size,
                                  EGLint* count);
    EGLint (*eglGetError)();
    // Off-screen drawing where there is no window system.
    EGLSurface (*eglCreatePbufferSurface)(EGLDisplay dpy, EGLConfig config, const EGLint* attribs);
    // Looked up through eglGetProcAddress and not by symbol, and null when that lookup gives
    // nothing. Its attributes are pointer-sized, unlike the EGLint lists of the other entries.
    EGLDisplay (*eglGetPlatformDisplay)(GLenum platform, void* nativeDisplay, const intptr_t* attribs);
};
