// Small free functions that every subsystem shares, one header per duty:
// the configuration list, diagnostics (trace route, per-port debug log, hex
// dumps), the program folder and whole files, byte order and hexadecimal
// text, SHA-256, serial numbers and the system tests and message pump.
#pragma once

#include "devio/byte_helpers.h"
#include "devio/config_list.h"
#include "devio/diagnostics.h"
#include "devio/program_files.h"
#include "devio/serial_numbers.h"
#include "devio/sha256_digest.h"
#include "devio/system_helpers.h"
