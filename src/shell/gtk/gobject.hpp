#pragma once

#include "base/c_free.hpp"

#include <glib-object.h>
#include <glib.h>
#include <memory>
#include <utility>

namespace moxvale::shell {

using GCharPtr = std::unique_ptr<char, CFree<g_free>>;
using GErrorPtr = std::unique_ptr<GError, CFree<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, CFree<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, CFree<g_variant_unref>>;

// Takes a source off its main context, so that it never dispatches again, and drops its reference.
inline void destroy_source(GSource* source)
{
    g_source_destroy(source);
    g_source_unref(source);
}

// One attached source: it stops and goes when its owner does. Resetting it from inside its own
// callback is allowed; the context keeps the source alive until the dispatch ends.
using GSourcePtr = std::unique_ptr<GSource, CFree<destroy_source>>;

// One reference to a GObject. The call site says how the reference was got: adopt() takes over a
// reference the caller already owns (the result of a *_new() function), ref() adds one to a
// borrowed pointer.
template <typename T> class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr ref(T* object)
    {
        if (object)
            g_object_ref(object);
        return GObjectPtr(object);
    }

    GObjectPtr(const GObjectPtr& other)
        : GObjectPtr(ref(other.m_object))
    {
    }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GObjectPtr(T* object)
        : m_object(object)
    {
    }

    T* m_object { nullptr };
};

}
