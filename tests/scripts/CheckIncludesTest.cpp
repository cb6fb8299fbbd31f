/*
 * Runs scripts/check-includes.py on a small throwaway source tree and checks its exit status and
 * the lines it prints. SetUp writes a tree in which every include follows the allowed directions,
 * and TearDown deletes it. Each test adds files that break or seem to break a rule, then calls
 * check(). check() runs the script through the shell with its error stream discarded and collects
 * its standard output. A clean tree must exit 0 with no output. Each breach must exit 1 and print
 * one line that starts with the file, the line number, the directive and the rule in parentheses.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The status stays -1 when the pipe cannot be opened or the script did not exit normally, so
// neither case can pass for a 0 or 1.
struct CheckRun {
    int status = -1;
    std::string output;
};

// A small tree with one file of every layer, each including only what it may.
class CheckIncludesTest : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at the same time from sharing or
    // deleting each other's tree.
    fs::path tree = fs::temp_directory_path() / ("qv-check-includes-" + std::to_string(::getpid()));

    void SetUp() override
    {
        // Clears a tree left by an earlier run that had the same process id, so no stray file adds
        // a breach.
        fs::remove_all(tree);
        write("include/common/Logger.hpp", "#pragma once\n#include <string>\n");
        write("source/common/Logger.cpp", "#include \"common/Logger.hpp\"\n");
        write("source/ipc/Channel.hpp", "#pragma once\n#include \"common/Logger.hpp\"\n");
        write("source/engine/core/Voice.hpp", "#pragma once\n#include \"common/Logger.hpp\"\n");
        // The engine may include the messaging layer, so this clean file pins down one allowed
        // direction.
        write("source/engine/AudioGraph.cpp", "#include \"engine/core/Voice.hpp\"\n#include \"ipc/Channel.hpp\"\n");
        write("toolkit/lvgl/include/lvgl.h", "#pragma once\n#include <stdint.h>\n");
        // The toolkit's own sources include each other by bare quoted name, and the clean run must
        // accept that.
        write("toolkit/lvgl/src/Internal.hpp", "#pragma once\n#include \"lvgl.h\"\n");
        write("toolkit/lvgl/src/Object.cpp", "#include \"Internal.hpp\"\n");
        write("source/gui/LVGL/Host.hpp", "#pragma once\n#include <lvgl.h>\n#include \"common/Logger.hpp\"\n");
        // The program shell sits above both the engine and the GUI and may include both.
        write("source/Application.hpp",
              "#pragma once\n#include \"engine/core/Voice.hpp\"\n#include \"gui/LVGL/Host.hpp\"\n");
        write("source/main.cpp", "#include \"Application.hpp\"\n");
        write("include/common/EventDispatcher.hpp", "#pragma once\n");
        write("source/gui/LVGL/v3/ProjectData.hpp", "#pragma once\n");
        // The v3 utils folder may reach the dispatcher; a widget that reaches it through this
        // header is one of the breaches below.
        write("source/gui/LVGL/v3/utils/HandlerGuard.hpp", "#pragma once\n#include \"common/EventDispatcher.hpp\"\n");
        write("source/gui/LVGL/v3/Widget/Knob.hpp", "#pragma once\n#include <lvgl.h>\n");
        // A component may include the project model, widgets and utils, which a widget itself may
        // not.
        write("source/gui/LVGL/v3/Component/Panel.cpp",
              "#include \"gui/LVGL/v3/ProjectData.hpp\"\n#include \"gui/LVGL/v3/Widget/Knob.hpp\"\n"
              "#include \"gui/LVGL/v3/utils/HandlerGuard.hpp\"\n");
        write("source/engine/util/Clock.hpp", "#pragma once\n");
        write("source/engine/module/IModule.hpp", "#pragma once\n");
        // Kernel, EchoModule and Step set the allowed directions among the core, the voice folder,
        // the module framework and the sequencer; the breach cases below try each in reverse.
        write("source/engine/module/ModuleType.hpp", "#pragma once\n#include \"engine/module/IModule.hpp\"\n");
        write("source/engine/core/voice/Kernel.hpp",
              "#pragma once\n#include \"engine/core/Voice.hpp\"\n#include \"engine/module/ModuleType.hpp\"\n");
        write("source/engine/module/EchoModule.cpp",
              "#include \"engine/core/voice/Kernel.hpp\"\n#include \"engine/module/sequencer/Step.hpp\"\n");
        write("source/engine/module/sequencer/Step.hpp", "#pragma once\n#include \"engine/util/Clock.hpp\"\n");
    }

    void TearDown() override { fs::remove_all(tree); }

    // Creates any missing parent folders first, because the file stream does not; writing the same
    // path again replaces its text.
    void write(const std::string& relative, const std::string& text)
    {
        fs::create_directories((tree / relative).parent_path());
        std::ofstream(tree / relative) << text;
    }

    CheckRun check()
    {
        // QV_PYTHON and QV_SOURCE_DIR are string literals joined at compile time. The tree path is
        // single-quoted for the shell, and stderr goes to /dev/null, so only the report lines are
        // compared.
        std::string command
            = QV_PYTHON " " QV_SOURCE_DIR "/scripts/check-includes.py '" + tree.string() + "' 2>/dev/null";
        CheckRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            return run;
        }
        char buffer[512];
        // fgets reads at most 511 characters at a time; a longer report line arrives in pieces
        // that are appended back together.
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            run.output += buffer;
        }
        int status = ::pclose(pipe);
        // A script killed by a signal gives -1 instead of a code, so it fails both the 0 and the 1
        // expectations.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

TEST_F(CheckIncludesTest, ATreeWhoseIncludesPointOneWayPasses)
{
    CheckRun run = check();
    // The output is streamed into the failure message, so a breach reported on a clean tree shows
    // which line caused it.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
}

struct Breach {
    const char* file;
    const char* text;
    const char* reported; // the start of the line the check prints
};

TEST_F(CheckIncludesTest, AnIncludeAgainstTheDirectionFailsWithItsLine)
{
    // Each `reported` is only the start of the expected line and is matched as a prefix. The
    // Arc.cpp case shows that a directive with spaces around the '#' is still checked, and printed
    // without its leading spaces. The Dial.cpp "../ProjectData.hpp" case is resolved next to the
    // including file. The HandlerGuard case names the forbidden header and the one it was reached
    // through.
    const std::vector<Breach> breaches = {
        {"source/engine/module/Knob.cpp", "#include <cmath>\n#include \"gui/LVGL/Host.hpp\"\n",
         "source/engine/module/Knob.cpp:2: #include \"gui/LVGL/Host.hpp\"  (the engine includes nothing of the GUI"},
        {"source/engine/module/Meter.cpp", "#include <lvgl.h>\n",
         "source/engine/module/Meter.cpp:1: #include <lvgl.h>  (the engine includes nothing of the toolkit"},
        {"source/gui/LVGL/Knob.cpp", "#include \"lvgl.h\"\n#include \"engine/core/Voice.hpp\"\n",
         "source/gui/LVGL/Knob.cpp:2: #include \"engine/core/Voice.hpp\"  (the GUI includes nothing of the engine"},
        {"toolkit/lvgl/src/Label.cpp", "#include \"Internal.hpp\"\n#include \"common/Logger.hpp\"\n",
         "toolkit/lvgl/src/Label.cpp:2: #include \"common/Logger.hpp\"  (the toolkit includes nothing of the program"},
        {"toolkit/lvgl/src/Arc.cpp", "  #  include \"../../../source/gui/LVGL/Host.hpp\"\n",
         "toolkit/lvgl/src/Arc.cpp:1: #  include \"../../../source/gui/LVGL/Host.hpp\"  (the toolkit includes nothing "
         "of the program"},
        {"source/common/Dispatcher.cpp", "#include \"engine/AudioGraph.cpp\"\n",
         "source/common/Dispatcher.cpp:1: #include \"engine/AudioGraph.cpp\"  (messaging knows nothing of the engine"},
        {"source/ipc/Reader.cpp", "#include \"gui/LVGL/Host.hpp\"\n",
         "source/ipc/Reader.cpp:1: #include \"gui/LVGL/Host.hpp\"  (messaging knows nothing of the GUI"},
        {"include/common/Events.hpp", "#pragma once\n#include \"Application.hpp\"\n",
         "include/common/Events.hpp:2: #include \"Application.hpp\"  (messaging knows nothing of the program shell"},
        {"source/engine/signal/Block.hpp", "#pragma once\n#include \"engine/core/Voice.hpp\"\n",
         "source/engine/signal/Block.hpp:2: #include \"engine/core/Voice.hpp\"  (engine/signal includes nothing of "
         "engine/core"},
        {"source/gui/LVGL/v3/Widget/Dial.cpp",
         "#include \"gui/LVGL/v3/Widget/Knob.hpp\"\n#include \"../ProjectData.hpp\"\n",
         "source/gui/LVGL/v3/Widget/Dial.cpp:2: #include \"../ProjectData.hpp\"  (a widget includes nothing of the "
         "project model: source/gui/LVGL/v3/ProjectData.hpp)"},
        {"source/gui/LVGL/v3/Widget/Dial.hpp", "#pragma once\n#include \"common/EventDispatcher.hpp\"\n",
         "source/gui/LVGL/v3/Widget/Dial.hpp:2: #include \"common/EventDispatcher.hpp\"  (a widget includes nothing "
         "of the dispatcher: include/common/EventDispatcher.hpp)"},
        {"source/gui/LVGL/v3/Widget/Dial.cpp", "#include \"gui/LVGL/v3/utils/HandlerGuard.hpp\"\n",
         "source/gui/LVGL/v3/Widget/Dial.cpp:1: #include \"gui/LVGL/v3/utils/HandlerGuard.hpp\"  (a widget includes "
         "nothing of the dispatcher: include/common/EventDispatcher.hpp through "
         "source/gui/LVGL/v3/utils/HandlerGuard.hpp)"},
        {"source/engine/port/Jack.cpp", "#include \"engine/AudioGraph.cpp\"\n",
         "source/engine/port/Jack.cpp:1: #include \"engine/AudioGraph.cpp\"  (engine/port includes nothing of the "
         "engine's own folder"},
        {"source/engine/core/Mixer.cpp", "#include \"engine/core/voice/Kernel.hpp\"\n",
         "source/engine/core/Mixer.cpp:1: #include \"engine/core/voice/Kernel.hpp\"  (engine/core includes nothing of "
         "engine/core/voice"},
        {"source/engine/signal/Gate.hpp", "#pragma once\n#include \"engine/core/voice/Kernel.hpp\"\n",
         "source/engine/signal/Gate.hpp:2: #include \"engine/core/voice/Kernel.hpp\"  (engine/signal includes nothing "
         "of engine/core"},
        {"source/engine/core/voice/Batch.cpp", "#include \"engine/module/EchoModule.cpp\"\n",
         "source/engine/core/voice/Batch.cpp:1: #include \"engine/module/EchoModule.cpp\"  (engine/core/voice reaches "
         "a module type only through its registration"},
        {"source/engine/module/ModuleFactory.cpp", "#include \"engine/module/EchoModule.cpp\"\n",
         "source/engine/module/ModuleFactory.cpp:1: #include \"engine/module/EchoModule.cpp\"  (the module framework "
         "reaches a module type only through its registration"},
        {"source/engine/module/sequencer/Edits.cpp", "#include \"engine/module/IModule.hpp\"\n",
         "source/engine/module/sequencer/Edits.cpp:1: #include \"engine/module/IModule.hpp\"  "
         "(engine/module/sequencer includes nothing of engine/module"},
        {"source/engine/module/sequencer/Edits.cpp", "#include \"engine/core/voice/Kernel.hpp\"\n",
         "source/engine/module/sequencer/Edits.cpp:1: #include \"engine/core/voice/Kernel.hpp\"  "
         "(engine/module/sequencer includes nothing of engine/core"},
    };
    // Each breach is added alone to the clean tree and removed after its run, so every run holds
    // exactly one breach.
    for (const Breach& breach : breaches) {
        SCOPED_TRACE(breach.file);
        write(breach.file, breach.text);
        CheckRun run = check();
        EXPECT_EQ(run.status, 1);
        // rfind with a start position of 0 can only match at the very beginning, so this tests
        // that the output begins with `reported`.
        EXPECT_EQ(run.output.rfind(breach.reported, 0), 0u) << run.output;
        // The only newline must be the last character, so exactly one line is printed. For
        // example, a 90-character line with its newline has its first newline at index 89, which
        // is size - 1.
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line per breach:\n" << run.output;
        // Removing the file brings back the clean tree; Dial.cpp comes back in later cases with
        // other text.
        fs::remove(tree / breach.file);
    }
}

TEST_F(CheckIncludesTest, EveryBreachIsReportedInOneRun)
{
    write("source/engine/Mixer.cpp", "#include \"gui/LVGL/Host.hpp\"\n#include <lvgl.h>\n");
    write("source/gui/LVGL/Screen.cpp", "#include \"engine/core/Voice.hpp\"\n");

    CheckRun run = check();
    EXPECT_EQ(run.status, 1);
    // All three lines must appear, so the script keeps going after the first breach in a file and
    // after the first failing file.
    EXPECT_NE(run.output.find("source/engine/Mixer.cpp:1:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("source/engine/Mixer.cpp:2:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("source/gui/LVGL/Screen.cpp:1:"), std::string::npos) << run.output;
}

TEST_F(CheckIncludesTest, OnlyTheFileAnIncludeResolvesToCounts)
{
    // A system header that no layer holds, and a name that resolves next to the including file
    // before any include root, are not breaches.
    write("source/engine/gui/Meter.hpp", "#pragma once\n");
    // No file at gui/LVGL/Missing.hpp exists in the tree, so this angle-bracket include names
    // nothing of the GUI layer.
    write("source/engine/Scope.cpp", "#include <gui/LVGL/Missing.hpp>\n");
    // "gui/Meter.hpp" is found next to Mixer.cpp, at source/engine/gui/Meter.hpp, before the
    // source root is searched, so it stays inside the engine.
    write("source/engine/Mixer.cpp", "#include \"gui/Meter.hpp\"\n");

    CheckRun run = check();
    EXPECT_EQ(run.status, 0) << run.output;
}

} // namespace
