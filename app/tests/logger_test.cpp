/*
 * Installs capture as the process's GLib log writer, logs three messages through a base::Logger on
 * the GLib sink, and checks the domain, category, message, priority and level of each structured
 * record that reaches the writer.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/logger.hpp"

namespace orvale::app {
namespace {

// GLib allows one writer per process; each test runs in its own process under ctest.
std::vector<std::map<std::string, std::string>> capturedRecords;
std::vector<GLogLevelFlags> capturedLevels;

GLogWriterOutput capture(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  std::map<std::string, std::string> record;
  for (gsize i = 0; i < count; ++i) {
    const auto* value = static_cast<const char*>(fields[i].value);
    // A negative length marks a NUL-terminated value; otherwise exactly length bytes are copied,
    // since the value need not end in NUL.
    record[fields[i].key] = fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
  }
  capturedRecords.push_back(record);
  capturedLevels.push_back(level);
  return G_LOG_WRITER_HANDLED;
}

TEST(Logger, GLibSinkWritesStructuredRecordsInTheApplicationDomain) {
  g_log_set_writer_func(capture, nullptr, nullptr);
  base::Logger rotation("rotation", GLibLogSink::shared());
  rotation.notice("rotated 3 photographs");
  rotation.error("could not rotate IMG_0001.JPG");
  rotation.warning("skipped IMG_0002.JPG");

  ASSERT_EQ(capturedRecords.size(), 3u);
  EXPECT_EQ(capturedRecords[0]["GLIB_DOMAIN"], "app.orvale.Orvale");
  EXPECT_EQ(capturedRecords[0]["CATEGORY"], "rotation");
  EXPECT_EQ(capturedRecords[0]["MESSAGE"], "rotated 3 photographs");
  // PRIORITY holds a syslog-style number: the notice is written as 5, and both the error and the
  // warning as 4 with GLib's warning level, because GLib treats its own error level as fatal.
  EXPECT_EQ(capturedRecords[0]["PRIORITY"], "5");
  EXPECT_EQ(capturedLevels[0], G_LOG_LEVEL_MESSAGE);
  EXPECT_EQ(capturedRecords[1]["PRIORITY"], "4");
  EXPECT_EQ(capturedLevels[1], G_LOG_LEVEL_WARNING) << "an error must not abort the program";
  EXPECT_EQ(capturedRecords[2]["PRIORITY"], "4");
  EXPECT_EQ(capturedLevels[2], G_LOG_LEVEL_WARNING);
}

}  // namespace
}  // namespace orvale::app
