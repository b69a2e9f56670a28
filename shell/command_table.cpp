// The bodies of the application's commands, bound to the shell's services. Each answers its
// record's JSON or an error text.
#include <memory>
#include <string>
#include <utility>

#include "shell/dispatcher.h"
#include "src/commands/delete_marked.h"
#include "src/commands/delete_preview.h"
#include "src/commands/delete_system.h"
#include "src/commands/left_aside.h"
#include "src/commands/path_info.h"
#include "src/commands/scan.h"
#include "src/commands/wire_format.h"
#include "src/commands/worker_engine.h"

namespace pel_shell {

namespace {

// The one cancel flag of the application and the scan jobs under way, seen through the scan
// commands' state.
pel_app_lib::ScanState scan_state(CommandServices& s, const std::shared_ptr<pel_app_lib::ScanJobs>& jobs) {
    return pel_app_lib::ScanState{s.cancel_flag, jobs};
}

template <class T, class Write>
CommandAnswer as_json(pel_platform::Expected<T> answer, Write write) {
    if (!answer) return pel_platform::unexpected(std::move(answer).error());
    std::string out;
    write(*answer, out);
    return out;
}

}  // namespace

CommandBodies application_bodies() {
    CommandBodies bodies;
    // One for both kinds of scan: each waits for the other's stopped job to end.
    auto jobs = std::make_shared<pel_app_lib::ScanJobs>();
    bodies.scan = [jobs](CommandServices& s, const nlohmann::json& args) {
        auto state = scan_state(s, jobs);
        return as_json(pel_app_lib::scan(s.app, state, s.sent_scans, args, pel_app_lib::program_scan_engine()),
                       [](const pel_app_lib::ScanResult& r, std::string& out) {
                           pel_app_lib::serialize_scan_result(r, out);
                       });
    };
    bodies.scan_blurry = [jobs](CommandServices& s, const nlohmann::json& args) {
        auto state = scan_state(s, jobs);
        return as_json(pel_app_lib::scan_blurry(s.app, state, s.sent_scans, args, pel_app_lib::program_scan_engine()),
                       [](const std::vector<pel_app_lib::PhotoRecord>& r, std::string& out) {
                           pel_app_lib::serialize_photo_records(r, out);
                       });
    };
    bodies.inspect_paths = [](CommandServices&, const nlohmann::json& args) {
        return as_json(pel_app_lib::inspect_paths(args),
                       [](const std::vector<pel_app_lib::PathInfo>& r, std::string& out) {
                           pel_app_lib::serialize_path_infos(r, out);
                       });
    };
    bodies.delete_preview = [](CommandServices& s, const nlohmann::json& args) {
        return pel_app_lib::delete_preview(s.app, s.deletions, args);
    };
    bodies.delete_marked = [](CommandServices& s, const nlohmann::json& args) {
        return pel_app_lib::delete_marked(s.app, s.sent_scans, s.deletions, args);
    };
    // The files the program could not put back under their own names, until they are back.
    // Looked at again first: a file put back by hand goes from the list.
    bodies.left_aside = [](CommandServices& s, const nlohmann::json&) -> CommandAnswer {
        pel_app_lib::look_again_at_left_aside(s.deletions.left_aside(), pel_app_lib::host_aside_journal_file());
        std::string out;
        pel_app_lib::serialize_left_aside(s.deletions.left_aside().list(), out);
        return out;
    };
    // A file the user lets go, where its folder shows neither name: the list that remains.
    bodies.dismiss_left_aside = [](CommandServices& s, const nlohmann::json& args) -> CommandAnswer {
        auto dismissed = pel_app_lib::dismiss_left_aside(s.deletions.left_aside(), pel_app_lib::host_aside_journal_file(),
                                                        args.at("key").get<std::string>());
        if (!dismissed) return pel_platform::unexpected(std::move(dismissed).error());
        std::string out;
        pel_app_lib::serialize_left_aside(s.deletions.left_aside().list(), out);
        return out;
    };
    return bodies;
}

}  // namespace pel_shell
