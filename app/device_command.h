#pragma once
// How a dialog command waits on a device without freezing the window.
#include "app/trelvik_dlg.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace trelvik {

// `work` runs on the thread pool and must hold copies only: the dialog may be gone
// when it ends, and then `show` is never called.
template <typename Work, typename Show>
void CTrelvikDlg::RunDeviceCommand(Work work, Show show)
{
    using Result = std::invoke_result_t<Work&>;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, show = std::move(show)]() mutable {
        watcher->deleteLater();
        EndDeviceCommand();
        if (!HasShutDown())
            show(watcher->result());
    });
    BeginDeviceCommand();
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

} // namespace trelvik
