// Starts the real program under Xvfb with a generated movie and checks that its window shows
// a picture.
#include "support/TestMedia.h"

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Runs the built program on a virtual X display, has it save a screenshot, and measures how much
// of the player's area is lit. Environment variables tell the program where to put the picture and
// how long to wait; its standard output gives the player's rectangle, to which the measurement is
// limited. The exit status is checked first, because output and picture count only after a normal
// end.
TEST(SmokeTest, ProgramShowsTheMoviePictureUnderXvfb)
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString program = QStringLiteral(LUMIVANE_BINARY_DIR "/src/lumivane");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString grabPath = dir.filePath(QStringLiteral("grab.png"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The platform and displays of the test's own session are removed, so the program uses the
    // display xvfb-run gives it.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("LUMIVANE_CONFIG_DIR"), dir.filePath(QStringLiteral("config")));
    // The program deletes its scratch folder at start and at quit: give it one of its own.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path());
    env.insert(QStringLiteral("LUMIVANE_AUDIO_OUTPUT"), QStringLiteral("null"));
    env.insert(QStringLiteral("LUMIVANE_SMOKE_GRAB"), grabPath);
    env.insert(QStringLiteral("LUMIVANE_SMOKE_GRAB_AFTER_MS"), QStringLiteral("1500"));

    QProcess process;
    process.setProcessEnvironment(env);
    // With -a, xvfb-run looks for a free display number, so a display already in use doesn't stop
    // the test.
    process.start(
        xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"), program, movie});
    ASSERT_TRUE(process.waitForStarted(10000));
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        FAIL() << "lumivane did not quit; stderr: " << process.readAllStandardError().toStdString();
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << out.toStdString() << err.toStdString();

    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("smoke grab: player (-?\\d+) (-?\\d+) (\\d+) (\\d+) of (\\d+) (\\d+)"))
              .match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    const QImage picture(grabPath);
    ASSERT_FALSE(picture.isNull());
    // The reported offsets can be negative, and pixels may be read only inside the picture. A left
    // edge of -10 with a width of 100 becomes 0 to 89.
    const QRect player
        = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt())
              .intersected(picture.rect());
    // Also keeps the division below from having a zero area.
    ASSERT_GT(player.width() * player.height(), 10000);

    // The test pattern is colourful: most of the player area must be far from black.
    qint64 lit = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <=.
    for (int y = player.top(); y <= player.bottom(); ++y) {
        for (int x = player.left(); x <= player.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The strongest channel decides, so a pure blue pixel counts as lit.
            if (std::max({c.red(), c.green(), c.blue()}) > 48)
                ++lit;
        }
    }
    const double share = double(lit) / (double(player.width()) * player.height());
    EXPECT_GT(share, 0.5) << "share of lit pixels " << share << ", picture kept at " << grabPath.toStdString();
    // Keeps the folder after a failure, so the picture named in the message can still be opened.
    if (HasFailure())
        dir.setAutoRemove(false);
}
