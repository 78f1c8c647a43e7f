// The app's date, string and dictionary categories, on a device in
// "Asia/Shanghai" with a Chinese locale unless a test says otherwise.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/DateCategory.h"
#include "app/DictionaryCategory.h"
#include "app/StringCategory.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "tests/support/ShanghaiDeviceFixture.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using ovtest::shanghai;

}  // namespace

// This override turns the 24-hour clock on for the base fixture, which the chat time texts depend
// on. The 12-hour test sets another current locale itself.
class FoundationCategoriesTest : public ovtest::ShanghaiDeviceTest {
 protected:
  // The device's "24-hour time" switch is on.
  ns::Locale deviceLocale() const override {
    ns::Locale locale("zh_CN");
    locale.setUses24HourClock(true);
    return locale;
  }
};

// The size of the number decides its unit: above 140000000000 it is read as milliseconds and
// divided by 1000, otherwise it is kept as seconds. Here 1464675605 is kept and 1464675605000 is
// divided, and both give the same date.
TEST_F(FoundationCategoriesTest, TimeStampInMillisecondsOrSeconds) {
  const double seconds = shanghai(2016, 5, 31, 14, 20, 5);
  EXPECT_DOUBLE_EQ(app::date::dateWithTimeIntervalInMilliSecondSince1970(seconds * 1000), seconds);
  EXPECT_DOUBLE_EQ(app::date::dateWithTimeIntervalInMilliSecondSince1970(seconds), seconds);
  // The limit itself still counts as seconds; one more is divided and gives 140000000.001.
  EXPECT_DOUBLE_EQ(app::date::dateWithTimeIntervalInMilliSecondSince1970(140000000000.0),
                   140000000000.0);
  EXPECT_DOUBLE_EQ(app::date::dateWithTimeIntervalInMilliSecondSince1970(140000000001.0),
                   140000000.001);
}

TEST_F(FoundationCategoriesTest, ChatTimeTextOnA24HourDevice) {
  // The texts follow the whole hours from today's midnight, cut toward zero. 30 May 23:30 is -0.5,
  // counts as 0 and prints like today; 20:30 is -3 and gains the month and day; 1 June 00:30 is 24
  // and still prints the time alone; 28 May 09:00 is -63 and gets the full date.
  struct Case {
    double date;
    const char* text;
  } cases[] = {
      {shanghai(2016, 5, 31, 8, 5), "08:05"},  // earlier today
      {shanghai(2016, 5, 31, 23, 59), "23:59"},
      {shanghai(2016, 5, 30, 23, 30), "23:30"},           // under an hour before midnight
      {shanghai(2016, 5, 30, 20, 30), "5-30 20:30"},      // yesterday evening
      {shanghai(2016, 5, 30, 0, 0), "5-30 00:00"},        // exactly 24 hours before
      {shanghai(2016, 5, 28, 9, 0), "2016-05-28 09:00"},  // three days ago
      {shanghai(2016, 6, 1, 0, 30), "00:30"},             // 24 whole hours after midnight
      {shanghai(2016, 6, 2, 9, 0), "2016-06-02 09:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(app::date::formattedTime(c.date), c.text);
  }
  // On 31 December the calendar year gives today's midnight.
  setNow(shanghai(2017, 12, 31, 10, 0));
  // 31 December 2017 is a Sunday, so with weeks starting on Sunday it already belongs to week 1 of
  // 2018. A midnight built from the week year would lie a year ahead, and 08:00 would print as a
  // full date.
  EXPECT_EQ(app::date::formattedTime(shanghai(2017, 12, 31, 8, 0)), "08:00");
  EXPECT_EQ(app::date::formattedTime(shanghai(2017, 12, 30, 22, 0)), "12-30 22:00");
}

TEST_F(FoundationCategoriesTest, ChatTimeTextOnA12HourDevice) {
  ns::Locale locale("zh_CN");
  locale.setUses24HourClock(false);
  ns::Locale::setCurrent(locale);
  EXPECT_EQ(app::date::formattedTime(shanghai(2016, 5, 31, 8, 5)), "上午 08:05");
  // Yesterday's text has no month and day on this clock, unlike "5-30 20:30" on the 24-hour
  // device.
  EXPECT_EQ(app::date::formattedTime(shanghai(2016, 5, 30, 20, 30)), "下午 08:30");
  // The full date form keeps 24-hour digits here too: 21:00, not 09:00.
  EXPECT_EQ(app::date::formattedTime(shanghai(2016, 5, 28, 21, 0)), "2016-05-28 21:00");
}

TEST_F(FoundationCategoriesTest, HoursAndFixedPatterns) {
  const double t = shanghai(2016, 5, 31, 14, 20, 5);
  struct Case {
    // Seconds from t. The result is cut toward zero, not rounded down, so -3599 gives 0 and not
    // -1, while -90000 / 3600 gives -25.
    double delta;
    int64_t hours;
  } cases[] = {{3599, 0}, {-3599, 0}, {-3600, -1}, {7200, 2}, {-90000, -25}};
  for (const auto& c : cases)
    EXPECT_EQ(app::date::hoursAfterDate(t + c.delta, t), c.hours) << c.delta;
  EXPECT_EQ(app::date::fullStyleDateTime(t), "2016-05-31 14:20");
  EXPECT_EQ(app::date::fullStyleDateChinese(t), "2016年05月31日");
  EXPECT_EQ(app::date::fullStyleDateWithSep(t, "/"), "2016/05/31");
  EXPECT_EQ(app::date::fullStyleDateWithWeekDay(t), "2016年05月31日 星期二");
  EXPECT_EQ(app::date::dateFormatterWithFormat("HH:mm").stringFromDate(t), "14:20");
  // The description is a GMT date: 01:00 on 1 June in Shanghai is 17:00 on 31 May in GMT.
  EXPECT_EQ(app::date::dateDescription(shanghai(2016, 6, 1, 1)), "2016-05-31");
}

TEST_F(FoundationCategoriesTest, FeedTimeStampIsShanghaiTimeOnAnyDevice) {
  const std::string stamp = std::to_string(static_cast<int64_t>(shanghai(2016, 5, 31, 14, 20)));
  for (const char* zone : {"Asia/Shanghai", "GMT", "America/New_York"}) {
    SCOPED_TRACE(zone);
    // The formatter must ignore this default zone: in New York the moment is 02:20, yet the text
    // stays 14:20.
    ns::TimeZone::setDefaultTimeZone(ns::TimeZone::named(zone).value_or(ns::TimeZone::gmt()));
    EXPECT_EQ(app::str::formatTimeStame(stamp), "2016-05-31 14:20");
    // A fraction in the stamp is dropped, not rounded up to 14:20:01.
    EXPECT_EQ(app::str::formatTimeStame(stamp + ".9", "HH:mm:ss"), "14:20:00");
  }
}

TEST_F(FoundationCategoriesTest, Md5HashesEveryTextUpToAZeroByte) {
  EXPECT_EQ(app::str::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(app::str::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The explicit length keeps the zero byte and "def" in the string; without it the literal would
  // already end at "abc".
  EXPECT_EQ(app::str::md5(std::string("abc\0def", 7)), app::str::md5("abc"));
  EXPECT_EQ(ov::str::MD5(""), std::nullopt);  // the kit's text digest differs on ""
}

TEST_F(FoundationCategoriesTest, LocalPathOfADownloadedUrl) {
  const std::string savedRoot = ns::AppHome::rootPath();
  // A folder of this run's own: the whole binary and its single tests run
  // side by side.
  const fs::path home = ovtest::makeTempDir("kitadd-home");
  // Stops the test while the old root is still in place, so a failure here leaves nothing to
  // restore.
  ASSERT_FALSE(home.empty());
  ns::AppHome::setRoot(home.string());
  const std::string url = "http://cdn.example.com/book/unit1/s1.mp3";
  const std::string docs = ns::AppHome::documents();

  // The file name is the MD5 of the whole URL. The call makes the folder but not the file, as the
  // checks below show.
  const std::string audio = app::str::getLocalMd5PathFromDocument(url, "audio");
  EXPECT_EQ(audio, docs + "/audio/" + app::str::md5(url) + ".mp3");
  EXPECT_TRUE(ns::FileManager::isDirectory(docs + "/audio"));
  EXPECT_FALSE(ns::FileManager::exists(audio));
  // The ending follows the folder name, not the URL: "audio" adds ".mp3", while the folder "mp3"
  // adds none.
  EXPECT_EQ(app::str::getLocalMd5PathFromDocument(url, "mp3"), docs + "/mp3/" + app::str::md5(url));
  EXPECT_EQ(app::str::getLocalMd5PathFromDocument(url, "welcome/nested"),
            docs + "/welcome/nested/" + app::str::md5(url));
  EXPECT_EQ(app::str::getLocalMd5PathFromDocument(url, ""), "");
  EXPECT_EQ(app::str::getLocalMd5PathFromDocument("", "audio"), "");
  // The temporary stream closes at the end of this statement, so the file is in place when the
  // next call needs a folder of that name.
  std::ofstream(docs + "/blocked") << "a file, not a folder";
  EXPECT_EQ(app::str::getLocalMd5PathFromDocument(url, "blocked"), "");

  ns::AppHome::setRoot(savedRoot);
  ovtest::removeTempDir(home);
}

TEST_F(FoundationCategoriesTest, KitDefinitionsAreTheOnesInEffect) {
  // The kit escapes tabs; the kit's mobile pattern accepts any leading 1-9.
  EXPECT_EQ(app::str::urltojsonstring("a\tb"), "a\\tb");
  EXPECT_TRUE(app::str::isValidateMobile("23812345678"));
  EXPECT_EQ(app::date::fullStyleDateWithoutYear(shanghai(2016, 5, 31)), "05月31日");
  EXPECT_EQ(app::date::simpleChineseWeekdayStr(shanghai(2016, 5, 29)), "日");
  EXPECT_EQ(app::date::toMilliSecond(app::date::dateFromMilliSecond(1500)), 1500);
  // A missing nick name is "", not the user id.
  const ns::Value user = ns::Value::dict({{"user_id", "u1"}, {"nick_name", ns::Value::null()}});
  EXPECT_EQ(app::dict::objectForNULLKey(user, "nick_name"), ns::Value(""));
  EXPECT_EQ(app::dict::valueForNULLKey(user, "missing"), ns::Value(""));
}

TEST_F(FoundationCategoriesTest, ReplyDictionaryAsCompactJson) {
  // Keys come out sorted, "list" before "result", and the null inside the array is written as
  // null.
  EXPECT_EQ(app::dict::dataFromDictionaryObject(ns::Value::dict(
                {{"result", "success"}, {"list", ns::Value::array({1, ns::Value::null()})}})),
            "{\"list\":[1,null],\"result\":\"success\"}");
  // JSON has no date type, so one such value makes the whole conversion give nothing.
  EXPECT_EQ(app::dict::dataFromDictionaryObject(ns::Value::dict({{"d", ns::Value::date(0)}})),
            std::nullopt);
}

TEST_F(FoundationCategoriesTest, MonthArithmeticAndParsing) {
  EXPECT_EQ(app::date::lastDayOfMonth(shanghai(2016, 2, 10, 15)), shanghai(2016, 2, 29));
  EXPECT_EQ(app::date::lastDayOfMonth(shanghai(2016, 12, 31, 23)), shanghai(2016, 12, 31));
  EXPECT_EQ(app::date::firstOfNextMonthForDate(shanghai(2016, 12, 5, 9)), shanghai(2017, 1, 1));
  EXPECT_EQ(app::date::monthlessDate(shanghai(2016, 5, 31, 9)), shanghai(2016, 5, 1));
  EXPECT_EQ(app::date::timelessDate(shanghai(2016, 5, 31, 9)), shanghai(2016, 5, 31));
  // Takes the month from the fixture's clock, which stands in May 2016.
  EXPECT_EQ(app::date::lastOfCurrentMonth(), shanghai(2016, 5, 31));
  EXPECT_EQ(app::date::daysInMonth(shanghai(2015, 2, 1)), 28);
  EXPECT_EQ(app::date::weekdayWithMondayFirst(shanghai(2016, 5, 29)), 7);
  EXPECT_EQ(app::date::weekdayWithMondayFirst(shanghai(2016, 5, 30)), 1);
  EXPECT_EQ(app::date::dayOfWeekInMonth(shanghai(2016, 5, 10)), 2);  // second Tuesday
  // Full 24-hour days are counted: 29 days and 23 hours give 29.
  EXPECT_EQ(app::date::differenceInDaysTo(shanghai(2016, 5, 1, 12), shanghai(2016, 5, 31, 11)), 29);
  // Months are counted by calendar number, not by elapsed time: 12 + 2 - 11 = 3.
  EXPECT_EQ(app::date::differenceInMonthsTo(shanghai(2015, 11, 30), shanghai(2016, 2, 1)), 3);
  EXPECT_TRUE(app::date::isSameDay2(shanghai(2016, 5, 31, 1), shanghai(2016, 5, 31, 23)));

  // Month and day need no leading zero, but this parser wants year, month, day and a time; the
  // next two inputs lack one of them.
  EXPECT_EQ(app::date::dateFromDateString("2016-5-31 14:20"), shanghai(2016, 5, 31, 14, 20));
  EXPECT_EQ(app::date::dateFromDateString("2016-5-31"), std::nullopt);
  EXPECT_EQ(app::date::dateFromDateString("2016-5 14:20"), std::nullopt);
  EXPECT_EQ(app::date::dateFromDescriptionString("2016-05-31 14:20:00"),
            shanghai(2016, 5, 31, 14, 20));
  // Here the time may be left out and means midnight, while a missing day is still refused.
  EXPECT_EQ(app::date::dateFromDescriptionString("2016-05-31"), shanghai(2016, 5, 31));
  EXPECT_EQ(app::date::dateFromDescriptionString("2016-05"), std::nullopt);
  EXPECT_EQ(app::date::dateFromFullStyleDateStr("2016-05-31"), shanghai(2016, 5, 31));
  // 14:20 on the device read as 14:20 in GMT.
  EXPECT_EQ(app::date::dateWithNewTimeZone(shanghai(2016, 5, 31, 14, 20), "GMT"),
            shanghai(2016, 5, 31, 22, 20));
  // An unknown zone gives nothing instead of falling back to GMT.
  EXPECT_EQ(app::date::dateWithNewTimeZone(0, "Nowhere/Else"), std::nullopt);
}
