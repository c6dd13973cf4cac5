#pragma once
/* Test element "orutest-blocknull" (no pads): while the gate is closed, its change from READY
 * to NULL blocks until the test opens the gate. The gate is one for the whole process. */
#include <gst/gst.h>

G_BEGIN_DECLS

/* Registers the element once per process (later calls do nothing); TRUE when available. */
gboolean orutest_blocknull_register(void);

/* Closes the gate: later changes to NULL block. */
void orutest_blocknull_close_gate(void);
/* Opens the gate: blocked changes go on, and later ones do not block. */
void orutest_blocknull_open_gate(void);
/* Changes to NULL blocked at the gate right now. */
gint orutest_blocknull_blocked(void);

G_END_DECLS
