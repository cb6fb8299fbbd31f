/*
 * Checks that each listed Events constant holds exactly its own identifier as text, so the message
 * types sent and subscribed by those constants read as their names.
 */
#include "common/Events.hpp"

#include <string>

#include <gtest/gtest.h>

TEST(Events, EachConstantIsItsOwnName)
{
    // Binding by reference compares the constants themselves, without copying them.
    const std::pair<const std::string&, const char*> constants[] = {
        {Events::PlayStateChanged, "PlayStateChanged"}, {Events::PatternSelected, "PatternSelected"},
        {Events::TrackSelected, "TrackSelected"},       {Events::InstrumentLoaded, "InstrumentLoaded"},
        {Events::InstrumentPath, "InstrumentPath"},     {Events::GetCircleUpdate, "GetCircleUpdate"},
        {Events::CircleUpdated, "CircleUpdated"},       {Events::SubdivisionUpdated, "SubdivisionUpdated"},
        {Events::NoteUpdated, "NoteUpdated"},           {Events::ModuleUpdated, "ModuleUpdated"},
    };
    for (const auto& [constant, name] : constants) {
        EXPECT_EQ(constant, name);
    }
}
