#pragma once
// What tasks of this system that did not finish leave in a folder, each
// made by the code that makes it in a probe that ends itself there: the
// probe of tests/filelocation/FLSY/probes/FLSY_LeftoversProbe.cpp (a
// restore's files and fork files, the AppleDouble file a restore was
// writing, the online AppleDouble file a commit moved aside, a copy's
// temporary file) and win32_deletion_probe (what a deletion moved aside:
// an entry of its own name, and a folder of its own for a long name). A
// test's CMakeLists gives the two probes' paths.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace testsupport {

struct TaskLeftover {
    std::string name;   // its name in the folder
    std::string maker;  // "restore", "commit", "companion", "copy" or "delete"
    bool folder;        // it is a folder
};

struct TaskLeftoverProbes {
    std::string leftovers;  // FLSY_leftovers_probe
    std::string deletion;   // win32_deletion_probe
};

// The names in the folder itself.
inline std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Leaves them in folder (scratch: a folder outside it for the copy's
// source) and answers each, the names new in the folder after each probe.
// Besides them the folder holds "e.pdf" afterwards, the online file of the
// restore whose commit failed (its data as it was, its AppleDouble file
// aside), unless it held an "e.pdf" already; the deletions' files
// "d.pdf" and a long name are gone from their names, the restores' and the
// copy's online names never come.
inline std::vector<TaskLeftover> MakeTaskLeftovers(const TaskLeftoverProbes& probes, const std::string& folder,
                                                   const std::string& scratch)
{
    const std::string longName = std::string(230, 'l') + ".pdf";
    WriteFile(folder + "/d.pdf", "moved aside");
    WriteFile(folder + "/" + longName, "moved aside into a folder of its own");
    struct Step {
        const char* maker;
        std::vector<std::string> argv;
    };
    const Step steps[] = {
        {"restore", {probes.leftovers, "restore", folder, "r.pdf"}},
        {"commit", {probes.leftovers, "commit", folder, "e.pdf"}},
        {"companion", {probes.leftovers, "companion", folder, "n.pdf"}},
        {"copy", {probes.leftovers, "copy", scratch + "/copied.fifo", folder + "/c.pdf"}},
        {"delete", {probes.deletion, folder, "d.pdf", "1/1"}},
        {"delete", {probes.deletion, folder, longName, "1/1"}},
    };
    std::vector<TaskLeftover> left;
    for (const Step& step : steps) {
        const std::set<std::string> before = NamesIn(folder);
        const ChildResult ended = RunChild(step.argv);
        EXPECT_EQ(ended.signal, SIGKILL) << step.maker << ": " << ended.output << ended.error;
        for (const std::string& name : NamesIn(folder)) {
            if (before.count(name) == 0 && name != "e.pdf" && name != "._e.pdf") {
                left.push_back({name, step.maker, std::filesystem::is_directory(folder + "/" + name)});
            }
        }
    }
    return left;
}

}  // namespace testsupport
