/*
 * Move-only holders for GLib memory: GObjectPtr drops its one GObject reference on reset,
 * move-assignment or destruction, and GCharPtr g_frees its string.
 */
#pragma once

#include <glib-object.h>

#include <utility>

namespace lomira::shell::gtk {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns.
  explicit GObjectPtr(T* owned) : p_(owned) {}
  // Adds a reference for a pointer the caller keeps; a null pointer stays null and takes no
  // reference.
  static GObjectPtr ref(T* borrowed) {
    if (borrowed) g_object_ref(borrowed);
    return GObjectPtr(borrowed);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // Self-move does nothing; otherwise the held reference is dropped before the other's is taken.
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) g_object_unref(std::exchange(p_, nullptr));
  }

 private:
  T* p_ = nullptr;
};

// Owns a g_malloc'ed string.
class GCharPtr {
 public:
  explicit GCharPtr(char* owned) : s_(owned) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  ~GCharPtr() { g_free(s_); }
  // A null string reads as "", so callers can test or copy it without a null check.
  const char* get() const { return s_ ? s_ : ""; }

 private:
  char* s_;
};

}  // namespace lomira::shell::gtk
