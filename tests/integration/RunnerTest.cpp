/*
 * Runs the runner as a process and judges it by its exit status and printed text alone.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(RunnerTest, ReportsTheModuleAndItsClasses)
{
    const TestSupport::ProcessResult run = TestSupport::RunRunner("--quiet");
    EXPECT_EQ(0, run.m_iExitCode) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("Module 'Torvane 3' by Brenwick Studios")) << run.m_sOutput;
    // The two leading spaces are part of the match.
    EXPECT_NE(std::string::npos, run.m_sOutput.find("  Location <- VTypedObject")) << run.m_sOutput;
    EXPECT_NE(std::string::npos, run.m_sOutput.find("Summary:")) << run.m_sOutput;
}

TEST(RunnerTest, RejectsUnknownOptions)
{
    const TestSupport::ProcessResult run = TestSupport::RunRunner("--bogus");
    // Status 2 is also what an unwritable user folder gives; 3 means an output file failed.
    EXPECT_EQ(2, run.m_iExitCode);
}
