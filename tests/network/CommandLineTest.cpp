/*
 * Checks which command lines make the Steam manager hold a requested lobby id, and which leave it
 * with none. Each case builds a wide argument vector, hands it to the manager and reads the
 * optional id back, with a log capture where warnings matter. The manager is one instance shared
 * by the whole process, so an accepted id has to be cleared by DeInit before the next case.
 */
#include "network/SteamManager.h"

#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Builds a wide argument vector that lives as long as the object.
class Args
{
public:
    Args(std::initializer_list<const wchar_t*> args)
    {
        for (const wchar_t* szArg : args)
            m_Storage.emplace_back(szArg);
        // Pointers are taken only once m_Storage is full: growing it moves the strings, and a
        // short string keeps its characters inside the object, so earlier pointers would dangle.
        for (std::wstring& s : m_Storage)
            m_Pointers.push_back(s.data());
        // Ends the vector with null as a real argv does; Count leaves this entry out.
        m_Pointers.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(m_Storage.size()); }
    wchar_t** Vector() { return m_Pointers.data(); }

private:
    std::vector<std::wstring> m_Storage;
    std::vector<wchar_t*> m_Pointers;
};

class CommandLineTest : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT too, so an id left by one test cannot satisfy the next.
    void TearDown() override { SteamManager::ms_instance.DeInit(); }
};

TEST_F(CommandLineTest, ConnectLobbyKeepsTheLobbyID)
{
    // This id needs more than 32 bits and is not a multiple of 16, the spacing of doubles at this
    // size, so a detour through either type would change it.
    Args args{L"game.exe", L"+connect_lobby", L"109775240917418430"};
    SteamManager::ms_instance.HandleCommandLineArgs(args.Count(), args.Vector());
    ASSERT_TRUE(SteamManager::ms_instance.GetRequestedLobbyID().has_value());
    EXPECT_EQ(*SteamManager::ms_instance.GetRequestedLobbyID(), 109775240917418430ull);
}

TEST_F(CommandLineTest, BoundaryIDsAreAccepted)
{
    // The largest 64-bit value, a zero that must still count as present, and a text longer than
    // twenty digits whose value is only 1.
    const std::pair<const wchar_t*, uint64_t> GOOD[] = {
        {L"18446744073709551615", 18446744073709551615ull}, {L"0", 0}, {L"000000000000000000000001", 1}};
    for (const auto& [szID, iExpected] : GOOD)
    {
        Args args{L"game.exe", L"+connect_lobby", szID};
        SteamManager::ms_instance.HandleCommandLineArgs(args.Count(), args.Vector());
        ASSERT_TRUE(SteamManager::ms_instance.GetRequestedLobbyID().has_value());
        EXPECT_EQ(*SteamManager::ms_instance.GetRequestedLobbyID(), iExpected);
        SteamManager::ms_instance.DeInit();
    }
}

// Malformed ids are refused with a warning and join nothing.
TEST_F(CommandLineTest, MalformedIDsAreRefused)
{
    // 18446744073709551616 is one past the 64-bit maximum. The last text starts with U+0131, whose
    // low byte is the digit 1, so cutting characters to bytes would read it as 12; its literal is
    // split so that the 2 does not join the hex escape.
    const wchar_t* const BAD[] = {L"",     L"abc",  L"12a",  L"-5",  L"+5",  L" 5",  L"5 ", L"1.5",
                                  L"18446744073709551616", L"99999999999999999999",
                                  L"\x0131" L"2"};
    for (const wchar_t* szBad : BAD)
    {
        SCOPED_TRACE(std::wstring(szBad).size());
        Args args{L"game.exe", L"+connect_lobby", szBad};
        VisLogCapture log;
        SteamManager::ms_instance.HandleCommandLineArgs(args.Count(), args.Vector());
        EXPECT_FALSE(SteamManager::ms_instance.GetRequestedLobbyID().has_value());
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
    }
}

// Only "+connect_lobby" exactly, as the first argument, with an id after it, asks for a lobby.
TEST_F(CommandLineTest, OtherCommandLinesAreIgnoredSilently)
{
    // Growing this vector moves each Args, which hands over the string buffer whole and keeps
    // m_Pointers valid; a copy would still point into the original's strings.
    std::vector<Args> cases;
    cases.push_back(Args{L"game.exe"});
    cases.push_back(Args{L"game.exe", L"+connect_lobby"});
    cases.push_back(Args{L"game.exe", L"-windowed", L"+connect_lobby", L"42"});
    cases.push_back(Args{L"game.exe", L"+CONNECT_LOBBY", L"42"});
    cases.push_back(Args{L"game.exe", L"+connect_lobby2", L"42"});
    for (Args& args : cases)
    {
        VisLogCapture log;
        SteamManager::ms_instance.HandleCommandLineArgs(args.Count(), args.Vector());
        EXPECT_FALSE(SteamManager::ms_instance.GetRequestedLobbyID().has_value());
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
    }
    // A null vector must be ignored even when the count promises three arguments.
    SteamManager::ms_instance.HandleCommandLineArgs(3, nullptr);
    EXPECT_FALSE(SteamManager::ms_instance.GetRequestedLobbyID().has_value());
}

TEST_F(CommandLineTest, ExtraArgumentsAfterTheIDAreIgnored)
{
    Args args{L"game.exe", L"+connect_lobby", L"77", L"junk"};
    SteamManager::ms_instance.HandleCommandLineArgs(args.Count(), args.Vector());
    ASSERT_TRUE(SteamManager::ms_instance.GetRequestedLobbyID().has_value());
    EXPECT_EQ(*SteamManager::ms_instance.GetRequestedLobbyID(), 77u);
}

TEST(SteamManagerTest, NoNetworkGameWithoutAPeer)
{
    EXPECT_FALSE(SteamManager::ms_instance.IsNetworkGameActive());
}
} // namespace
