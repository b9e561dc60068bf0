/*
 * Builds a shell command that waits for a process to end and then turns into the given program,
 * and starts such a command so that it outlives the caller.
 */
#include "shell/Relaunch.h"

#include <QProcess>
#include <QStringList>

namespace lumvane::shell {

RelaunchCommand relaunchCommand(const std::string& executable, std::int64_t pid,
                                const std::vector<std::string>& arguments) {
    // The shell binds what follows the script from $0 on: executable /x, pid 42 and argument -a
    // give $0=/x and $1=42, and the shift leaves -a as $@. kill -0 sends no signal, it just tests
    // that the process exists.
    RelaunchCommand command{"/bin/sh",
                            {"-c",
                             "pid=$1; shift; while kill -0 \"$pid\" 2>/dev/null; do sleep 0.1; done; "
                             "exec \"$0\" \"$@\"",
                             executable, std::to_string(pid)}};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    return command;
}

std::optional<std::string> startDetached(const RelaunchCommand& command) {
    QProcess process;
    process.setProgram(QString::fromStdString(command.program));
    QStringList arguments;
    for (const auto& argument : command.arguments)
        arguments.push_back(QString::fromStdString(argument));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // Success tells that the shell started, not that the waiting script later reached the
    // executable.
    if (!process.startDetached())
        return process.errorString().toStdString();
    return std::nullopt;
}

}  // namespace lumvane::shell
