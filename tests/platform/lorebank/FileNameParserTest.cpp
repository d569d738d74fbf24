// The file-name parser against a table of real-world release names.
#include "platform/lorebank/FileNameParser.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char *fileName;
    int kind;
    const char *title;
    int year; // 0: absent
    int season; // -1: absent
    int episode; // -1: absent
};

const Row kRows[] = {
    // Movies
    {"The.Quiet.Harbor.2010.1080p.BluRay.x264-SPARKS.mkv", 0, "The Quiet Harbor", 2010, -1, -1},
    {"Inception (2010).mp4", 0, "Inception", 2010, -1, -1},
    {"Blade.Runner.2049.2017.2160p.UHD.BluRay.x265-TERMINAL.mkv", 0, "Blade Runner 2049", 2017, -1, -1},
    {"2001.A.Space.Odyssey.1968.REMASTERED.720p.BluRay.x264.mkv", 0, "2001 A Space Odyssey", 1968, -1, -1},
    {"1917.2019.1080p.WEB-DL.DD5.1.H264-FGT.mkv", 0, "1917", 2019, -1, -1},
    {"2012.mkv", 0, "2012", 0, -1, -1},
    {"Wonder.Woman.1984.2020.IMAX.HDR.2160p.WEB.H265-NAISU.mkv", 0, "Wonder Woman 1984", 2020, -1, -1},
    {"Spider-Man.No.Way.Home.2021.HDRip.XviD.AC3-EVO.avi", 0, "Spider-Man No Way Home", 2021, -1, -1},
    {"the_matrix_1999_dvdrip_xvid.avi", 0, "the matrix", 1999, -1, -1},
    {"Alien 1979 Director's Cut 1080p BluRay DTS x264.mkv", 0, "Alien", 1979, -1, -1},
    {"Alien.Directors.Cut.1979.1080p.mkv", 0, "Alien", 1979, -1, -1},
    {"Amélie.2001.TRUEFRENCH.1080p.BluRay.x264.mkv", 0, "Amélie", 2001, -1, -1},
    {"[YTS.MX] Parasite (2019) [1080p] [BluRay] [5.1].mp4", 0, "Parasite", 2019, -1, -1},
    {"Heat.1995.PROPER.REPACK.1080p.BluRay.x264-GROUP.mkv", 0, "Heat", 1995, -1, -1},
    {"Mad Max Fury Road 2015 EXTENDED 1080p.mkv", 0, "Mad Max Fury Road", 2015, -1, -1},
    {"The Lord of the Rings - The Fellowship of the Ring (2001) Extended Edition.mkv", 0,
     "The Lord of the Rings The Fellowship of the Ring", 2001, -1, -1},
    {"Oppenheimer.2023.1080p.WEBRip.x265.10bit.AAC5.1-[YTS.MX].mp4", 0, "Oppenheimer", 2023, -1, -1},
    {"Dune.Part.Two.2024.2160p.WEB-DL.DDP5.1.Atmos.DV.HDR.H.265-FLUX.mkv", 0, "Dune Part Two", 2024, -1, -1},
    {"Movie.Without.Year.720p.HDTV.x264.mkv", 0, "Movie Without Year", 0, -1, -1},
    {"Some.Movie.H.264-GRP.mkv", 0, "Some Movie", 0, -1, -1},
    {"Plain Title.mkv", 0, "Plain Title", 0, -1, -1},
    {"Ocean's.Eleven.2001.DVDRip.mkv", 0, "Ocean's Eleven", 2001, -1, -1},
    {"Back to the Future Part II 1989.m4v", 0, "Back to the Future Part II", 1989, -1, -1},
    {"Apollo.13.1995.1080p.mkv", 0, "Apollo 13", 1995, -1, -1},
    {"Toy Story 2 (1999).mkv", 0, "Toy Story 2", 1999, -1, -1},
    {"Future.Film.2026.1080p.mkv", 0, "Future Film 2026", 0, -1, -1}, // past the coming year
    {"Metropolis.1927.Restored.720p.mkv", 0, "Metropolis", 1927, -1, -1},
    {"Avengers-Endgame-2019-1080p.mkv", 0, "Avengers Endgame", 2019, -1, -1},
    {"The.Thing.1982.UNRATED.DC.H.264.mkv", 0, "The Thing", 1982, -1, -1},
    {"Star.Wars.Episode.IV.A.New.Hope.1977.mkv", 0, "Star Wars Episode IV A New Hope", 1977, -1, -1},
    {"Lady.Bird.2017.LIMITED.1080p.BluRay.x264-DRONES.mkv", 0, "Lady Bird", 2017, -1, -1},
    {"The.French.Connection.1971.720p.mkv", 0, "The French Connection", 1971, -1, -1},
    {"Band.of.Brothers.Part.1.Currahee.2001.mkv", 0, "Band of Brothers Part 1 Currahee", 2001, -1, -1},
    {"/home/user/Videos/Heat (1995).mkv", 0, "Heat", 1995, -1, -1},
    {"Stalker [1979] {tmdb-1398}.mkv", 0, "Stalker", 1979, -1, -1},
    // Television
    {"Northern.Watch.S01E02.720p.HDTV.x264-LOL.mkv", 1, "Northern Watch", 0, 1, 2},
    {"northern.watch.s1e2.mkv", 1, "northern watch", 0, 1, 2},
    {"Northern Watch 1x02 The Long Night Shift.avi", 1, "Northern Watch", 0, 1, 2},
    {"Northern Watch - Season 1 Episode 2 - The Long Night Shift.mp4", 1, "Northern Watch", 0, 1, 2},
    {"Northern.Watch.s01e02", 1, "Northern Watch", 0, 1, 2}, // the query text of a search again
    {"Doctor.Who.2005.S10E01.The.Pilot.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb.mkv", 1, "Doctor Who", 2005, 10, 1},
    {"The.Office.US.S05E14E15.HDTV.XviD-LOL.avi", 1, "The Office US", 0, 5, 14},
    {"Show_Name_S02E10_WEBRip.mp4", 1, "Show Name", 0, 2, 10},
    {"[SubsPlease] Frieren - 05 (1080p) [ABCD1234].mkv", 1, "Frieren", 0, 1, 5},
    {"Sherlock S03 E02 1080p.mkv", 1, "Sherlock", 0, 3, 2},
    {"Fargo.S04.1080p.BluRay.x264-ROVERS", 1, "Fargo", 0, 4, -1},
    {"Lost.S06E17-E18.The.End.720p.mkv", 1, "Lost", 0, 6, 17},
    {"Mr. Robot S01E01 eps1.0_hellofriend.mov.mkv", 1, "Mr Robot", 0, 1, 1},
    {"Chernobyl.2019.S01E03.1080p.mkv", 1, "Chernobyl", 2019, 1, 3},
    {"Twin Peaks (1990) - S02E01 - Episode 8.mkv", 1, "Twin Peaks", 1990, 2, 1},
    {"Season.Finale.S12E24.mkv", 1, "Season Finale", 0, 12, 24},
};

TEST(FileNameParser, ReleaseNamesTable)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.fileName);
        const QVariantMap d = searchDictionaryFromFilename(QString::fromUtf8(row.fileName), 2024);
        EXPECT_EQ(d.value(QStringLiteral("kind")).toInt(), row.kind);
        EXPECT_EQ(d.value(QStringLiteral("title")).toString().toStdString(), std::string(row.title));
        EXPECT_EQ(d.contains(QStringLiteral("year")), row.year != 0);
        EXPECT_EQ(d.value(QStringLiteral("year")).toInt(), row.year);
        EXPECT_EQ(d.contains(QStringLiteral("season")), row.season >= 0);
        EXPECT_EQ(d.value(QStringLiteral("season"), -1).toInt(), row.season);
        EXPECT_EQ(d.contains(QStringLiteral("episode")), row.episode >= 0);
        EXPECT_EQ(d.value(QStringLiteral("episode"), -1).toInt(), row.episode);
    }
}

TEST(FileNameParser, OddInputNeverLosesTheName)
{
    // Names made only of tags, separators or nothing still give a usable dictionary.
    for (const char *name : {"", ".mkv", "1080p.BluRay.mkv", "---", "S01E02.mkv", "[only a group].mkv"}) {
        SCOPED_TRACE(name);
        const QVariantMap d = searchDictionaryFromFilename(QString::fromUtf8(name), 2024);
        EXPECT_TRUE(d.contains(QStringLiteral("kind")));
        EXPECT_TRUE(d.contains(QStringLiteral("title")));
    }
    EXPECT_EQ(searchDictionaryFromFilename(QStringLiteral("S01E02.mkv"), 2024).value(QStringLiteral("kind")).toInt(),
              1);
}

} // namespace
