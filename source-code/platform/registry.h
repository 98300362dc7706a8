// File-type associations. The keys and values that Windows keeps under
// HKEY_CLASSES_ROOT are kept in a small text store, one "key = value" a line:
// $VEK_REGISTRY_FILE, or $XDG_CONFIG_HOME/vekeng/registry (~/.config when unset).
#pragma once

#include <string>

std::string registry_store_path();

// Sets the unnamed default value of a key (the key is made when missing).
// Failures are not reported, as on Windows.
void registry_set_default(const char *key, const char *value);

// The stored default value of a key, or empty.
std::string registry_get_default(const char *key);

// From the associations the store holds (extension keys whose value names a
// ProgID with a Shell\open\command), writes a desktop entry and MIME type
// definitions under $XDG_DATA_HOME (~/.local/share when unset) so that a Linux
// desktop opens those files with the registered command.
void registry_publish_desktop_entry();
