/*
 * Turns GLSL source text into a linked program object and sets its uniforms. build compiles both
 * stages through compileStage, links them and keeps only the program id. release deletes that id
 * and empties the cache of uniform locations, so a rebuilt program never reuses locations from the
 * previous one. location asks the driver once per name and remembers the answer. Every set
 * overload skips a name whose location is negative. use, location and set all go through the
 * function table that build was last given, so that context must be current.
 */
#include "ui/render/gl_program.h"

#include <cstdio>
#include <vector>

#include <QVector2D>

namespace mobris::render {

namespace {

// Returns 0 when compilation fails, after printing the driver's log to stderr and deleting the
// shader. The log buffer has at least one byte, so an empty log still prints as an empty string.
unsigned compileStage(GL* gl, GLenum type, const char* source, const char* name) {
  const unsigned shader = gl->glCreateShader(type);
  gl->glShaderSource(shader, 1, &source, nullptr);
  gl->glCompileShader(shader);
  GLint ok = 0;
  gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    gl->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<std::size_t>(length > 1 ? length : 1), '\0');
    gl->glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    std::fprintf(stderr, "[render] shader %s (%s) nao compilou:\n%s\n", name,
                 type == GL_VERTEX_SHADER ? "vertex" : "fragment", log.data());
    gl->glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

bool GlProgram::build(GL* gl, const char* name, const char* vertex, const char* fragment) {
  // Releasing first means a failed rebuild leaves the object invalid instead of still holding the
  // previous program.
  release();
  gl_ = gl;
  const unsigned vs = compileStage(gl, GL_VERTEX_SHADER, vertex, name);
  const unsigned fs = compileStage(gl, GL_FRAGMENT_SHADER, fragment, name);
  if (!vs || !fs) {
    if (vs) gl->glDeleteShader(vs);
    if (fs) gl->glDeleteShader(fs);
    return false;
  }
  const unsigned program = gl->glCreateProgram();
  gl->glAttachShader(program, vs);
  gl->glAttachShader(program, fs);
  gl->glLinkProgram(program);
  // The shaders can be deleted as soon as linking has run: while attached they are only flagged
  // for deletion, and the program keeps what it linked.
  gl->glDeleteShader(vs);
  gl->glDeleteShader(fs);
  GLint ok = 0;
  gl->glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    gl->glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<std::size_t>(length > 1 ? length : 1), '\0');
    gl->glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    std::fprintf(stderr, "[render] programa %s nao ligou:\n%s\n", name, log.data());
    gl->glDeleteProgram(program);
    return false;
  }
  id_ = program;
  return true;
}

void GlProgram::release() {
  if (id_ && gl_) gl_->glDeleteProgram(id_);
  id_ = 0;
  locations_.clear();
}

void GlProgram::use() const { gl_->glUseProgram(id_); }

int GlProgram::location(const char* name) const {
  auto it = locations_.find(name);
  if (it != locations_.end()) return it->second;
  const int loc = gl_->glGetUniformLocation(id_, name);
  // A missing uniform is cached as -1 too, so asking for it again costs no driver query.
  locations_.emplace(name, loc);
  return loc;
}

void GlProgram::set(const char* name, int v) const {
  const int loc = location(name);
  if (loc >= 0) gl_->glUniform1i(loc, v);
}

void GlProgram::set(const char* name, float v) const {
  const int loc = location(name);
  if (loc >= 0) gl_->glUniform1f(loc, v);
}

void GlProgram::set(const char* name, const QVector2D& v) const {
  const int loc = location(name);
  if (loc >= 0) gl_->glUniform2f(loc, v.x(), v.y());
}

void GlProgram::set(const char* name, const QVector3D& v) const {
  const int loc = location(name);
  if (loc >= 0) gl_->glUniform3f(loc, v.x(), v.y(), v.z());
}

void GlProgram::set(const char* name, const QMatrix4x4& m) const {
  const int loc = location(name);
  if (loc >= 0) gl_->glUniformMatrix4fv(loc, 1, GL_FALSE, m.constData());
}

void GlProgram::set(const char* name, const QMatrix3x3& m) const {
  const int loc = location(name);
  if (loc >= 0) gl_->glUniformMatrix3fv(loc, 1, GL_FALSE, m.constData());
}

}  // namespace mobris::render
