#pragma once
// The permission catalogue compiled into Tolvar, and the commands its main
// window may call.

#include "fw/acl.hpp"

namespace tolvar::config {

// The twelve permission manifests: "core" (references to the nine framework
// services' default groups), the nine framework services "core:app" ...
// "core:window", "log" and "notification". Every command C has the
// permissions "allow-D" and "deny-D", D being C with "_" turned into "-".
fw::ManifestMap buildPermissionManifests();

// The allowed command table: the 109 commands that the default groups of the
// nine framework services and of the notification service allow, each granted
// once to the window labelled "main", for local pages only, without a scope.
fw::CommandPermissionTable buildAllowedCommands();

}  // namespace tolvar::config
