/*
 * Tests the processor's modulation matrix: how parameter ids map to rows, how a modulated value
 * adds up depth times LFO value, how out-of-range rows and LFO indexes are rejected, how rows are
 * cleared, the depth threshold, the locking of writers, and row copying. Each test gets a fresh
 * processor from the fixture, and the helpers read the cells back row by row. The locking test
 * reads thread states from /proc, so it needs a Linux-style procfs.
 */
#include "engine/ModulationMatrix.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    // Whether the thread with this id is asleep in the kernel, as a thread that waits for a lock
    // is: its state in /proc is 'S'.
    bool isAsleep (long threadId)
    {
        // A missing or unreadable stat file leaves the text empty, so the check below gives false
        // and the caller keeps polling.
        std::ifstream stat ("/proc/self/task/" + std::to_string (threadId) + "/stat");
        const std::string text { std::istreambuf_iterator<char> (stat), std::istreambuf_iterator<char>() };
        // The stat line is "tid (name) state ...". The thread name may itself hold spaces or ')',
        // so the last ')' is searched for and the state letter sits two characters after it.
        const auto nameEnd = text.rfind (')');
        return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
    }

    struct ModulationMatrix : public ::testing::Test
    {
        // The harness is declared before the reference below, so it is built first and the
        // reference never points at an unbuilt processor.
        ProcessorHarness harness;
        BrackwaterAudioProcessor& processor = *harness.processor;

        // Every cell of the matrix, row by row.
        std::vector<float> allCells() const
        {
            // Row-major order, numModulationRows times numLfos entries, so two snapshots compare
            // cell for cell with ==.
            std::vector<float> cells;
            for (int row = 0; row < BrackwaterAudioProcessor::numModulationRows; ++row)
                for (int i = 0; i < ModulationRow::numLfos; ++i)
                    cells.push_back (processor.getModulationDepth (row, i));
            return cells;
        }

        int nonZeroCells() const
        {
            int count = 0;
            for (float cell : allCells())
                if (cell != 0.0f)
                    ++count;
            return count;
        }
    };
}

TEST_F (ModulationMatrix, RowsFollowTheParameterOrder)
{
    // The matrix has room for 512 rows, more than the 379 parameters use.
    EXPECT_EQ (processor.modulationMatrix.size(), 512u);

    const std::pair<const char*, int> cases[] = {
        { "DRY_VOL", 0 },
        { "TEXTURE_AMOUNT", 22 },
        { "LFO1_RATE", 51 },
        { "LFO8_DRAW", 98 },
        { "TRIG_1", 99 },
        { "RND_TRK_8", 378 },
        { "NOT_A_PARAMETER", -1 },
        { "", -1 },
    };

    for (const auto& [id, row] : cases)
        EXPECT_EQ (processor.getModulationRow (id), row) << id;

    // Every parameter has its own row.
    std::set<int> rows;
    // Each parameter is taken to carry an ID. 379 distinct rows running from 0 to 378 show that
    // parameters map one-to-one onto a contiguous block of rows.
    for (auto* parameter : processor.getParameters())
        rows.insert (processor.getModulationRow (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID));
    EXPECT_EQ (rows.size(), 379u);
    EXPECT_EQ (*rows.begin(), 0);
    EXPECT_EQ (*rows.rbegin(), 378);
}

TEST_F (ModulationMatrix, ModulatedValueSumsTheDepthsThatCount)
{
    struct Case
    {
        float depths[8];
        float lfoValues[8];
        float expected; // added to the value 0.3
    };

    // Unlisted depths and LFO values are zero-initialised. Row 1: 0.5 x 1 + (-0.25) x 1 = 0.25.
    // Row 5: 2 x (-0.5) = -1. Row 6: 0.1 + 0.2 + 0.3 + 0.4 - 0.5 - 0.6 + 0.7 + 0.8 = 1.4. A depth
    // counts only when its magnitude is above 0.001.
    const Case cases[] = {
        { { 0.5f, -0.25f }, { 1.0f, 1.0f }, 0.25f },
        { { 0.001f }, { 1.0f }, 0.0f },                       // exactly the threshold: nothing
        { { -0.001f }, { 1.0f }, 0.0f },
        { { 0.0011f }, { 1.0f }, 0.0011f },
        { { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f }, { 1, 1, 1, 1, 1, 1, 1, -0.5f }, -1.0f },
        { { 1, 1, 1, 1, 1, 1, 1, 1 }, { 0.1f, 0.2f, 0.3f, 0.4f, -0.5f, -0.6f, 0.7f, 0.8f }, 1.4f },
        { { 5.0f }, { 1.0f }, 5.0f },                         // stored depths are not clamped
    };

    const int row = processor.getModulationRow ("MASTER_FILT");
    for (const auto& c : cases)
    {
        // Clears depths left from the previous case, since each case writes only its listed LFOs.
        processor.clearModulation ("MASTER_FILT");
        for (int i = 0; i < 8; ++i)
            processor.setModulationDepth ("MASTER_FILT", i, c.depths[i]);
        EXPECT_NEAR (processor.getModulatedValue (row, 0.3f, c.lfoValues), 0.3f + c.expected, 1.0e-6f);
    }
}

TEST_F (ModulationMatrix, RowOutsideTheMatrixLeavesTheValue)
{
    for (int i = 0; i < 8; ++i)
        processor.modulationMatrix[511].setDepth (i, 1.0f);

    const float ones[8] { 1, 1, 1, 1, 1, 1, 1, 1 };
    // Any row outside [0, 512) returns the base value unchanged, even at the integer extremes. Row
    // 511, the last valid one, adds 8 x 1 to give 8.7.
    for (int row : { -1, 512, 513, INT_MIN, INT_MAX })
        EXPECT_EQ (processor.getModulatedValue (row, 0.7f, ones), 0.7f) << row;

    EXPECT_FLOAT_EQ (processor.getModulatedValue (511, 0.7f, ones), 8.7f);
    EXPECT_EQ (processor.getModulationDepth (-1, 0), 0.0f);
    EXPECT_EQ (processor.getModulationDepth (512, 0), 0.0f);
}

TEST_F (ModulationMatrix, WritesWithAnUnknownIdOrLfoIndexChangeNothing)
{
    processor.setModulationDepth ("PAN_3", 4, 0.6f);
    const auto before = allCells();

    processor.setModulationDepth ("NOT_A_PARAMETER", 0, 0.9f);
    processor.clearModulation ("NOT_A_PARAMETER");
    // LFO indexes outside 0 to 7, including the extreme ints, must leave every row untouched.
    for (int lfo : { -1, 8, 9, 100, INT_MIN, INT_MAX })
    {
        processor.setModulationDepth ("PAN_3", lfo, 0.9f);
        processor.setModulationDepth ("DRY_VOL", lfo, 0.9f);
        processor.setModulationDepth ("RND_TRK_8", lfo, 0.9f);
    }

    EXPECT_EQ (allCells(), before);
    EXPECT_EQ (processor.getModulationDepth (processor.getModulationRow ("PAN_3"), 4), 0.6f);
    // Only the cell written before the snapshot is non-zero.
    EXPECT_EQ (nonZeroCells(), 1);

    // The row itself refuses an out-of-range index as well, for readers and writers alike.
    ModulationRow row;
    row.setDepth (8, 1.0f);
    row.setDepth (-1, 1.0f);
    EXPECT_FALSE (row.isModulated());
    EXPECT_EQ (row.getDepth (8), 0.0f);
}

TEST_F (ModulationMatrix, ClearModulationZeroesOneRowOnly)
{
    for (const char* id : { "FILT_1", "FILT_2", "VOL_1" })
        for (int i = 0; i < 8; ++i)
            processor.setModulationDepth (id, i, 0.1f * (float) (i + 1));

    processor.clearModulation ("FILT_2");

    const int cleared = processor.getModulationRow ("FILT_2");
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (processor.getModulationDepth (cleared, i), 0.0f);
        EXPECT_FLOAT_EQ (processor.getModulationDepth (processor.getModulationRow ("FILT_1"), i), 0.1f * (float) (i + 1));
        EXPECT_FLOAT_EQ (processor.getModulationDepth (processor.getModulationRow ("VOL_1"), i), 0.1f * (float) (i + 1));
    }
    // 16 is the eight cells each of FILT_1 and VOL_1.
    EXPECT_EQ (nonZeroCells(), 16);

    processor.clearAllModulation();
    EXPECT_EQ (nonZeroCells(), 0);
}

TEST_F (ModulationMatrix, RowReportsModulationOnlyAboveTheThreshold)
{
    // A reference into the matrix itself, so setDepth here changes the processor's row.
    auto& row = processor.modulationMatrix[(size_t) processor.getModulationRow ("REVERB")];
    EXPECT_FALSE (row.isModulated());
    row.setDepth (6, 0.001f);
    EXPECT_FALSE (row.isModulated());
    row.setDepth (6, -0.0015f);
    EXPECT_TRUE (row.isModulated());

    EXPECT_FALSE (depthCounts (0.001f));
    EXPECT_FALSE (depthCounts (-0.001f));
    // The free function counts a depth only when its magnitude is strictly above 0.001.
    EXPECT_TRUE (depthCounts (0.00101f));
    EXPECT_TRUE (depthCounts (-0.5f));
}

TEST_F (ModulationMatrix, WritersWaitForTheModulationLockAndMayReenterIt)
{
    const int row = processor.getModulationRow ("WIDTH_1");

    // The lock is re-entrant: a loader holding it may write through the ordinary writers.
    {
        // With a non-re-entrant lock, the writers below would wait on this same thread forever.
        const juce::ScopedLock outer (processor.modulationLock);
        processor.setModulationDepth ("WIDTH_1", 0, 0.3f);
        processor.clearModulation ("WIDTH_2");
    }
    EXPECT_EQ (processor.getModulationDepth (row, 0), 0.3f);

    // A writer on another thread waits while the lock is held: it goes to sleep and does not
    // finish, however long the machine takes to run it.
    std::atomic<bool> writerDone { false };
    std::atomic<long> writerId { 0 };
    const juce::String id ("WIDTH_1");
    std::thread writer;
    {
        const juce::ScopedLock held (processor.modulationLock);
        writer = std::thread ([&] {
            // The kernel thread id is needed for the /proc path; std::thread's id is not that
            // number.
            writerId = (long) syscall (SYS_gettid);
            processor.setModulationDepth (id, 1, 0.8f);
            writerDone = true;
        });
        // Spin until the writer's id is known and it is either asleep or done. A writer that
        // finished despite the held lock ends the wait at once, and the check below fails instead
        // of hanging.
        while (writerId.load() == 0 || ! (isAsleep (writerId.load()) || writerDone.load()))
            std::this_thread::yield();
        EXPECT_FALSE (writerDone.load());
        EXPECT_EQ (processor.getModulationDepth (row, 1), 0.0f);
    }
    // Joined only after the lock scope ends; joining inside it would never return.
    writer.join();
    EXPECT_TRUE (writerDone.load());
    EXPECT_EQ (processor.getModulationDepth (row, 1), 0.8f);
}

TEST (ModulationRowCopy, CopiesEveryDepth)
{
    ModulationRow original;
    for (int i = 0; i < ModulationRow::numLfos; ++i)
        original.setDepth (i, (float) i - 3.5f);

    // Both the copy constructor and copy assignment must carry over all numLfos depths, including
    // negative ones such as -3.5.
    ModulationRow copy (original);
    ModulationRow assigned;
    assigned = original;

    for (int i = 0; i < ModulationRow::numLfos; ++i)
    {
        EXPECT_EQ (copy.getDepth (i), (float) i - 3.5f);
        EXPECT_EQ (assigned.getDepth (i), (float) i - 3.5f);
    }
}
