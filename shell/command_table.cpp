// The bodies of the application's commands as this build has them. A command whose body is not
// yet part of the build answers its "… task:" text saying so; it is never "not found".
#include "shell/dispatcher.h"

namespace pel_shell {

CommandBodies application_bodies() {
    CommandBodies bodies;
    // scan, scan_blurry, inspect_paths, delete_preview and delete_marked bind here, each as
    // [](CommandServices& s, const nlohmann::json& args) { return <body>(s.app, ..., args); }.
    return bodies;
}

}  // namespace pel_shell
