#pragma once
// Test helper: parses a pipeline description with gst_parse_launch (never set to a
// state) and reads back the elements it made and their properties.
#include <gst/gst.h>

#include "OruGstStaticPlugins.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qarn::oru::testsupport {

// Whether an element factory of this name is registered.
inline bool haveElement(const char* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (factory == nullptr) return false;
  gst_object_unref(factory);
  return true;
}

inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// Registers the project's plugins (its own elements and the stand-ins of the macOS
// elements the descriptions name), once per process, before descriptions are parsed.
inline void registerProjectPlugins() { oru_gst_init_static_plugins(); }

class ParsedDescription {
 public:
  explicit ParsedDescription(const std::string& description) {
    GError* error = nullptr;
    mElement = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
      mError = error->message;
      g_error_free(error);
    }
  }
  ~ParsedDescription() {
    if (mElement != nullptr) gst_object_unref(mElement);
  }
  ParsedDescription(const ParsedDescription&) = delete;
  ParsedDescription& operator=(const ParsedDescription&) = delete;

  // Parsed without any error (not even a recoverable one).
  bool ok() const { return mElement != nullptr && mError.empty(); }
  const std::string& error() const { return mError; }

  // The names of every element inside, sorted.
  std::vector<std::string> elementNames() const {
    std::vector<std::string> names;
    forEachElement([&](GstElement* element) { names.emplace_back(GST_OBJECT_NAME(element)); });
    std::sort(names.begin(), names.end());
    return names;
  }

  // One entry per element inside, sorted: its factory name, and "/" and its own name
  // when that was given in the text (not GStreamer's factory-and-number default).
  std::vector<std::string> elementList() const {
    std::vector<std::string> list;
    forEachElement([&](GstElement* element) {
      GstElementFactory* factory = gst_element_get_factory(element);
      const std::string factoryName = factory != nullptr ? GST_OBJECT_NAME(factory) : "?";
      const std::string name = GST_OBJECT_NAME(element);
      const bool generated = name.compare(0, factoryName.size(), factoryName) == 0 &&
                             name.size() > factoryName.size() &&
                             name.find_first_not_of("0123456789", factoryName.size()) == std::string::npos;
      list.push_back(generated ? factoryName : factoryName + "/" + name);
    });
    std::sort(list.begin(), list.end());
    return list;
  }

  // The element of this name (a new reference), or null.
  GstElement* byName(const std::string& name) const {
    if (mElement == nullptr || !GST_IS_BIN(mElement)) return nullptr;
    return gst_bin_get_by_name(GST_BIN(mElement), name.c_str());
  }

  std::string stringProperty(const std::string& element, const char* property) const {
    GstElement* found = byName(element);
    if (found == nullptr) return "<no element " + element + ">";
    gchar* value = nullptr;
    g_object_get(found, property, &value, nullptr);
    std::string result = value != nullptr ? value : "<null>";
    g_free(value);
    gst_object_unref(found);
    return result;
  }

  GstElement* element() const { return mElement; }

 private:
  // Every element of the parsed description, bins' children included.
  void forEachElement(const std::function<void(GstElement*)>& visit) const {
    if (mElement == nullptr) return;
    if (!GST_IS_BIN(mElement)) {
      visit(mElement);
      return;
    }
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(mElement));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      visit(GST_ELEMENT(g_value_get_object(&item)));
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }

  GstElement* mElement = nullptr;
  std::string mError;
};

}  // namespace qarn::oru::testsupport
