/*
 * Runs the whole save and restore path between two simulated computers that share one FTP server.
 * A Program makes its computer current and holds its state and scripted user interface; Save then
 * packs and uploads the first computer's files, and Synchronize on the second must recreate them
 * with a different My Documents and set of drives. Logical paths resolve against the computer in
 * use, so trees of the first must be read before the second takes over. ReadTree turns a folder
 * into a map, which lets one equality check cover names, bytes and read-only state.
 */
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/ArchiveSet.h"
#include "archive/ZipReader.h"
#include "archive/zip_test_helpers.h"
#include "flows/AppState.h"
#include "flows/ArchiveEncryption.h"
#include "flows/Save.h"
#include "flows/Startup.h"
#include "flows/Synchronize.h"
#include "platform/Paths.h"
#include "remote/NameForms.h"
#include "settings/SettingsFiles.h"
#include "support/Computer.h"
#include "support/FtpServer.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using test::Computer;
using Names = std::vector<std::string>;
using Tree = std::map<std::string, std::string>; // relative path -> bytes

const std::string kWorkspace = "D:\\Обмен\\";

// Every file below a host folder with its bytes, and which of them are read-only.
Tree ReadTree(const std::string& host) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(host)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().string();
        // The mark becomes part of the key, so two trees differ even when only the read-only state
        // does: a file with mode 0444 has the key "Отчёты/только чтение.doc (только чтение)".
        const bool readOnly =
            (entry.status().permissions() & fs::perms::owner_write) == fs::perms::none;
        tree[fs::relative(entry.path(), host).string() + (readOnly ? " (только чтение)" : "")] =
            test::ReadHost(path);
    }
    return tree;
}

// One computer's program state: user Иван with a password, configuration "Проект" and the
// shared FTP server.
struct Program {
    Program(const Computer& computer, const test::FtpServer& server) {
        // Use() has to come first, because startup works on whichever computer is current. It also
        // means that constructing a Program switches computers, which the tests rely on when they
        // build the second one without calling Use().
        computer.Use();
        MainWindowCreated(state);
        state.settings = server.Settings("Тарвик");
        state.settings.dirsave = kWorkspace;
        state.session = {"Иван", "пароль-7", "Проект"};
        state.startFlags = {true, true};
    }
    AppState state;
    test::ScriptedUserInterface ui;
};

// With "Шифровать архивы AES-256" on the first computer, the set travels in AES entries,
// and the second computer, whose setting is off, restores it: reading takes both kinds.
TEST(TwoComputersTest, AnAesSetIsRestoredWhereverTheSettingIsOff) {
    test::Sandbox sandbox;
    test::FtpServer server;
    const Computer first(sandbox, "first", {}, "");
    const Computer second(sandbox, "second", {{'C', "system"}, {'D', "data"}}, "D:\\Документы\\");

    first.Use();
    Program one(first, server);
    // The setting belongs to the computer in use: the second one still reads Traditional further
    // down.
    ASSERT_TRUE(WriteArchiveEncryption(ArchiveEncryption::Aes256));
    const std::string docs = first.MyDocuments();
    sandbox.WriteFile(docs + "Отчёты\\март.txt", "март\r\n");
    sandbox.WriteFile(docs + "Отчёты\\пустой.txt", "");
    sandbox.WriteFile(docs + "Отчёты\\Архив\\большой.bin", test::NoiseBytes(2500 * 1024, 7));
    one.state.configuration.dirmydoc = "\\Отчёты";
    sandbox.MakeFolder(kWorkspace);
    WriteConfigurationFile(kWorkspace, "Проект", one.state.configuration);
    Save(one.state, one.ui);
    ASSERT_EQ(one.ui.messages, Names{"all ok"});

    const std::string archive = sandbox.Host(kWorkspace + SetPrefix("Проект", "Иван") +
                                             ArchiveMemberName(ArchiveSet::DirMyDoc));
    zip::ZipReader reader(zip::OpenFileSource(archive, "DirMyDoc.zip"), "DirMyDoc.zip");
    zip::ZipEntry entry;
    int entries = 0;
    while (reader.Next(entry)) {
        ++entries;
        EXPECT_EQ(entry.method, zip::kMethodAes) << entry.name;
    }
    // One entry for each of the three files, the empty one included; folders add none. The count
    // also shows that the loop above did check something.
    EXPECT_EQ(entries, 3);

    // Read while the first computer is still current, since Program two makes sandbox.Host answer
    // for the second.
    const Tree saved = ReadTree(sandbox.Host(docs));
    Program two(second, server);
    EXPECT_EQ(ReadArchiveEncryption(), ArchiveEncryption::Traditional);
    two.state.configuration = one.state.configuration;
    Synchronize(two.state, two.ui);
    EXPECT_EQ(two.ui.messages, Names{"Все синхронизировано"});
    EXPECT_TRUE(two.ui.unscripted.empty());
    // A mismatch inside EXPECT_TRUE prints no trees, which here hold 2,560,000 bytes of noise.
    EXPECT_TRUE(ReadTree(sandbox.Host(second.MyDocuments())) == saved);
}

TEST(TwoComputersTest, WhatOneSavesTheOtherRestoresByteForByte) {
    test::Sandbox sandbox;
    test::FtpServer server;
    const Computer first(sandbox, "first", {}, "");
    const Computer second(sandbox, "second", {{'C', "system"}, {'D', "data"}, {'E', "photos"}},
                          "E:\\Документы Ивана\\");

    first.Use();
    Program one(first, server);
    const std::string docs = first.MyDocuments();
    sandbox.WriteFile(docs + "Отчёты\\март.txt", "март\r\n");
    sandbox.WriteFile(docs + "Отчёты\\пустой.txt", "");
    const std::string readOnly = sandbox.WriteFile(docs + "Отчёты\\только чтение.doc", "нельзя");
    ::chmod(readOnly.c_str(), 0444);
    sandbox.WriteFile(docs + "Отчёты\\Архив\\большой.bin", test::NoiseBytes(1536 * 1024, 7));
    sandbox.WriteFile(docs + "Письма\\письмо.doc", "письмо");
    // Fits neither pattern of the mask, so the set leaves it out; the expected tree drops it
    // below.
    sandbox.WriteFile(docs + "Письма\\не нужен.txt", "нет");
    sandbox.WriteFile("D:\\Проекты\\Тарвик\\план.xls", test::TextBytes(300000, 3));
    sandbox.WriteFile("E:\\Фото\\лето.jpg", test::NoiseBytes(20000, 9));
    sandbox.WriteFile("D:\\Заметки\\заметка.doc", "заметка");
    sandbox.WriteFile("C:\\Настройки\\конфиг.ini", "[a]\r\n");
    sandbox.WriteFile("D:\\один.txt", "один");
    one.state.configuration.dirmydoc = "\\Отчёты";
    one.state.configuration.filemydoc = "\\Письма";
    one.state.configuration.mask = "*.doc;*.xls";
    // Two drives in one field give two archives, one for each drive letter, listed in DirAll.ini.
    one.state.configuration.dirdr = "D:\\Проекты;E:\\Фото";
    one.state.configuration.filedr = "D:\\Заметки";
    one.state.configuration.files = "C:\\Настройки\\конфиг.ini;D:\\один.txt";
    sandbox.MakeFolder(kWorkspace);
    WriteConfigurationFile(kWorkspace, "Проект", one.state.configuration);

    Save(one.state, one.ui);
    ASSERT_EQ(one.ui.messages, Names{"all ok"});
    EXPECT_TRUE(one.ui.unscripted.empty());

    // The server holds the set under plain Latin names only, each the server form of a
    // local name.
    Names local;
    for (const auto& entry : fs::directory_iterator(sandbox.Host(kWorkspace)))
        local.push_back(entry.path().filename().string());
    Names onServer;
    for (const auto& entry : fs::directory_iterator(server.HostPathOf("/Тарвик"))) {
        const std::string name = entry.path().filename().string();
        // Without the cast, a signed char would make the bytes of Cyrillic letters negative, and
        // they would pass as below 0x80.
        for (const char c : name)
            EXPECT_LT(static_cast<unsigned char>(c), 0x80) << name;
        onServer.push_back(LocalFormOfName(name));
    }
    // directory_iterator promises no order, so both lists are sorted before comparing.
    std::sort(local.begin(), local.end());
    std::sort(onServer.begin(), onServer.end());
    EXPECT_EQ(onServer, local);
    // The seven archives are one for dirmydoc, one for filemydoc, two for dirdr (D and E), one for
    // filedr and two for files (C and D).
    EXPECT_EQ(local.size(), 12u); // 7 archives, 3 manifests, the index, the configuration file

    const Tree myDocuments = ReadTree(sandbox.Host(docs));
    const Tree projects = ReadTree(sandbox.Host("D:\\Проекты"));
    const Tree photos = ReadTree(sandbox.Host("E:\\Фото"));

    // The second computer: other drives, My Documents elsewhere, nothing there yet.
    Program two(second, server);
    two.state.configuration = one.state.configuration;
    Synchronize(two.state, two.ui);
    EXPECT_EQ(two.ui.messages, Names{"Все синхронизировано"});
    EXPECT_TRUE(two.ui.unscripted.empty());

    ASSERT_EQ(second.MyDocuments(), "E:\\Документы Ивана\\");
    const std::string docs2 = sandbox.Host(second.MyDocuments());
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(docs2.rfind(second.DriveHost('E'), 0), 0u);
    Tree expectedDocs = myDocuments;
    // Keys come from host paths, so they use "/" where the logical paths have a backslash.
    expectedDocs.erase("Письма/не нужен.txt");
    EXPECT_EQ(ReadTree(docs2), expectedDocs);
    EXPECT_EQ(ReadTree(second.DriveHost('D') + "/Проекты"), projects);
    EXPECT_EQ(ReadTree(second.DriveHost('E') + "/Фото"), photos);
    EXPECT_EQ(test::ReadHost(second.DriveHost('D') + "/Заметки/заметка.doc"), "заметка");
    EXPECT_EQ(test::ReadHost(second.DriveHost('C') + "/Настройки/конфиг.ini"), "[a]\r\n");
    EXPECT_EQ(test::ReadHost(second.DriveHost('D') + "/один.txt"), "один");

    // The first computer drops drive E from the configuration: its archive goes from both
    // workspace folders and from the server.
    first.Use();
    InitProgramFolder();
    one.state.configuration.dirdr = "D:\\Проекты";
    // Clears the earlier "all ok", which would otherwise make the exact comparison of messages
    // fail.
    one.ui = {};
    Save(one.state, one.ui);
    ASSERT_EQ(one.ui.messages, Names{"all ok"});
    const std::string droppedLocal = "Проект_Иван_DirAll_E.zip";
    EXPECT_FALSE(platform::FileExists(kWorkspace + droppedLocal));
    EXPECT_FALSE(server.Exists("/Тарвик/" + ServerFormOfName(droppedLocal)));
    EXPECT_EQ(
        test::ReadHost(server.HostPathOf("/Тарвик/" + ServerFormOfName("Проект_Иван_DirAll.ini"))),
        "D\r\n");

    second.Use();
    // Proves the archive was still here from the previous run, so its absence at the end is the
    // work of Synchronize.
    ASSERT_TRUE(platform::FileExists(kWorkspace + droppedLocal));
    two.ui = {};
    Synchronize(two.state, two.ui);
    EXPECT_EQ(two.ui.messages, Names{"Все синхронизировано"});
    EXPECT_FALSE(platform::FileExists(kWorkspace + droppedLocal));
}

} // namespace
} // namespace kortel
