#pragma once
// A linked GLSL program with cached uniform locations.
#include <string>
#include <unordered_map>

#include <QMatrix4x4>
#include <QOpenGLFunctions_3_3_Core>
#include <QVector3D>

namespace mobris::render {

using GL = QOpenGLFunctions_3_3_Core;

class GlProgram {
 public:
  GlProgram() = default;
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  // Compiles and links; on failure writes the compiler log to the diagnostic
  // output and returns false.
  bool build(GL* gl, const char* name, const char* vertex, const char* fragment);
  void release();
  bool valid() const { return id_ != 0; }
  void use() const;

  int location(const char* name) const;
  void set(const char* name, int v) const;
  void set(const char* name, float v) const;
  void set(const char* name, const QVector2D& v) const;
  void set(const char* name, const QVector3D& v) const;
  void set(const char* name, const QMatrix4x4& m) const;
  void set(const char* name, const QMatrix3x3& m) const;

 private:
  GL* gl_ = nullptr;
  unsigned id_ = 0;
  mutable std::unordered_map<std::string, int> locations_;
};

}  // namespace mobris::render
