#pragma once
/* Test elements (no pads) whose state changes block while a gate is closed, until the test
 * opens it: "orutest-blocknull" blocks its change from READY to NULL, "orutest-blockstart" its
 * change from READY to PAUSED (as a sink that connects in its start). Each element has one
 * gate for the whole process. */
#include <gst/gst.h>

G_BEGIN_DECLS

/* Registers both elements once per process (later calls do nothing); TRUE when available. */
gboolean orutest_blocknull_register(void);

/* Closes the gate: later changes to NULL block. */
void orutest_blocknull_close_gate(void);
/* Opens the gate: blocked changes go on, and later ones do not block. */
void orutest_blocknull_open_gate(void);
/* Changes to NULL blocked at the gate right now. */
gint orutest_blocknull_blocked(void);

/* The same for the changes of "orutest-blockstart" from READY to PAUSED. */
void orutest_blockstart_close_gate(void);
void orutest_blockstart_open_gate(void);
gint orutest_blockstart_blocked(void);

G_END_DECLS
