#pragma once

#include "app/invoke.hpp"
#include "shell/app.hpp"

#include <functional>

namespace moxvale {

// Saves the file behind a `blob:` address that the main window's page made (`params.url`; the page
// mints a fresh one for the call) in the download folder under a free name made from
// `params.filename`, with the Start and then the Success or Failure notice in the page. The web view
// itself reads the blob and writes it into a private folder, from which the complete file is handed
// over; its bytes never pass through this process. The outcome and its texts are those of
// download_file_by_binary. Any thread; `done` is called once, on a command worker.
void download_file_by_blob(shell::AppHandle app, DownloadFileParams params, std::function<void(DownloadOutcome)> done);

}
