/* A double of the NDI runtime library for tests.
 *
 * Entry points: NDIlib_v4_load (answers null: no function table yet), NDIlib_version,
 * NDIlib_initialize, NDIlib_destroy. A test steers it and reads what happened through
 * ndidouble_set and ndidouble_counters, reached through its own dlopen of the same
 * file (the loader answers the same instance).
 *
 * Built a second time with NDIDOUBLE_WITHOUT_VERSION into nosym-version/ to stand for a
 * runtime that lacks "NDIlib_version".
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

static char ndidouble_version_text[256] = "6.0.1.0";
static bool ndidouble_initialize_answer = true;
static int ndidouble_initialize_calls;
static int ndidouble_destroy_calls;

/* Settings by key: "version" (the text NDIlib_version answers), "initialize" ("0" makes
 * NDIlib_initialize answer false). Answers 0 when the key is known, -1 otherwise. */
int ndidouble_set(const char* key, const char* value) {
  if (key == NULL || value == NULL) return -1;
  if (strcmp(key, "version") == 0) {
    snprintf(ndidouble_version_text, sizeof ndidouble_version_text, "%s", value);
    return 0;
  }
  if (strcmp(key, "initialize") == 0) {
    ndidouble_initialize_answer = strcmp(value, "0") != 0;
    return 0;
  }
  return -1;
}

/* How often NDIlib_initialize and NDIlib_destroy were called; either pointer may be null. */
void ndidouble_counters(int* initialize_calls, int* destroy_calls) {
  if (initialize_calls != NULL) *initialize_calls = ndidouble_initialize_calls;
  if (destroy_calls != NULL) *destroy_calls = ndidouble_destroy_calls;
}

const void* NDIlib_v4_load(void) { return NULL; }

#ifndef NDIDOUBLE_WITHOUT_VERSION
const char* NDIlib_version(void) { return ndidouble_version_text; }
#endif

bool NDIlib_initialize(void) {
  ++ndidouble_initialize_calls;
  return ndidouble_initialize_answer;
}

void NDIlib_destroy(void) { ++ndidouble_destroy_calls; }
