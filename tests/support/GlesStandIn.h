// A stand-in OpenGL ES table for headless tests and fuzz targets: it draws
// nothing, but reads every buffer and vertex array it is handed (so the
// sanitizers see sizes that are off) and counts the textures uploaded and
// the elements drawn. Install puts it in place of the current mode's table
// and marks a mode as set; the caller restores what it replaced.
#pragma once
#include <cstdint>

#include "device/GlesLoader.h"

namespace gles_stand_in {

inline GLint maxSize = 64;
inline GLuint nextName = 1;
inline volatile uint32_t sink;
// What was asked of it: textures uploaded, elements drawn, textures deleted.
inline int uploads = 0, elementsDrawn = 0, deletes = 0;
inline const void* vertexArray;
inline GLint vertexSize;
inline const void* coordArray;

inline void Nop0() {}
inline void Nop1(GLenum) {}
inline void Nop2(GLenum, GLenum) {}
inline void NopBits(GLbitfield) {}
inline void NopFixed1(GLfixed) {}
inline void NopFixed3(GLfixed, GLfixed, GLfixed) {}
inline void NopFixed4(GLfixed, GLfixed, GLfixed, GLfixed) {}
inline void NopOrtho(GLfixed, GLfixed, GLfixed, GLfixed, GLfixed, GLfixed) {}
inline void NopBind(GLenum, GLuint) {}
inline void NopDelete(GLsizei n, const GLuint* names)
{
    deletes += n;
    sink = n > 0 ? names[n - 1] : 0;
}
inline void Gen(GLsizei n, GLuint* names)
{
    for (GLsizei i = 0; i < n; i++)
        names[i] = nextName++;
}
inline GLenum NoError() { return 0; }
inline void GetIntegerv(GLenum pname, GLint* v) { *v = pname == kGlMaxTextureSize ? maxSize : 0; }
inline const GLubyte* GetString(GLenum) { return (const GLubyte*)"stand-in"; }
inline void NopIntParam(GLenum, GLint) {}
inline void NopEnv(GLenum, GLenum, GLfixed) {}
inline void EnvV(GLenum, GLenum, const GLfixed* v) { sink = (uint32_t)(v[0] ^ v[3]); }
inline void NopRect(GLint, GLint, GLsizei, GLsizei) {}
inline void VertexPointer(GLint size, GLenum, GLsizei, const void* p) { vertexSize = size, vertexArray = p; }
inline void CoordPointer(GLint, GLenum, GLsizei, const void* p) { coordArray = p; }
inline void DrawElements(GLenum, GLsizei count, GLenum, const void* indices)
{
    const GLubyte* idx = (const GLubyte*)indices;
    const GLshort* v = (const GLshort*)vertexArray;
    uint32_t sum = 0;
    for (GLsizei i = 0; i < count; i++)
        for (GLint k = 0; k < vertexSize; k++)
            sum += (uint16_t)v[idx[i] * vertexSize + k];
    if (coordArray)
        for (GLsizei i = 0; i < count; i++)
            sum += (uint32_t)((const GLfixed*)coordArray)[idx[i] * 2 + 1];
    sink = sum;
    elementsDrawn += count;
}
inline void DisableClient(GLenum array)
{
    if (array == kGlTextureCoordArray)
        coordArray = nullptr;
}
inline void TexImage(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void* pixels)
{
    const uint8_t* p = (const uint8_t*)pixels;
    sink = p[0] + p[(size_t)w * h * 4 - 1];
    uploads++;
}
inline void TexSubImage(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {}
inline void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) { CoordPointer(size, type, stride, p); }

// Installs the table and marks an OpenGL ES mode as set, counts at 0.
inline void Install()
{
    uploads = elementsDrawn = deletes = 0;
    GlesFunctions& t = TheGles();
    t.glBindTexture = NopBind;
    t.glBlendFunc = Nop2;
    t.glClear = NopBits;
    t.glClearDepthx = NopFixed1;
    t.glClearColorx = NopFixed4;
    t.glColor4x = NopFixed4;
    t.glDeleteTextures = NopDelete;
    t.glDepthFunc = Nop1;
    t.glDisable = Nop1;
    t.glDisableClientState = DisableClient;
    t.glDrawElements = DrawElements;
    t.glEnable = Nop1;
    t.glEnableClientState = Nop1;
    t.glFinish = Nop0;
    t.glFlush = Nop0;
    t.glGenTextures = Gen;
    t.glGetError = NoError;
    t.glGetIntegerv = GetIntegerv;
    t.glGetString = GetString;
    t.glHint = Nop2;
    t.glLoadIdentity = Nop0;
    t.glMatrixMode = Nop1;
    t.glOrthox = NopOrtho;
    t.glPixelStorei = NopIntParam;
    t.glPopMatrix = Nop0;
    t.glPushMatrix = Nop0;
    t.glRotatex = NopFixed4;
    t.glScalex = NopFixed3;
    t.glShadeModel = Nop1;
    t.glTexCoordPointer = TexCoordPointer;
    t.glTexEnvx = NopEnv;
    t.glTexEnvxv = EnvV;
    t.glTexImage2D = TexImage;
    t.glTexParameterx = NopEnv;
    t.glTexSubImage2D = TexSubImage;
    t.glTranslatex = NopFixed3;
    t.glVertexPointer = VertexPointer;
    t.glViewport = NopRect;
    t.glScissor = NopRect;
    TheGlesDriver().contextCreated = 1;
    TheGlesDriver().generation = 1;
}

} // namespace gles_stand_in
