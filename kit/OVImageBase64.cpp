/*
 * Supplies the check mark image as one text constant; callers must decode it themselves.
 */
#include "kit/OVImageBase64.h"

// The adjacent literals join into one string without line breaks. It is built on the first call,
// thread-safely, and later calls return a reference to the same object, so no copy is made.
const std::string& OVImageBase64::completeImgBase64() {
  static const std::string kText =
      "iVBORw0KGgoAAAANSUhEUgAAAEoAAABKCAYAAAAc0MJxAAABuElEQVR42u2aIVACQRSGCSQbiWQikUwm"
      "kolGMpFIJhLJRCOZCAzJRGIumEw0k8lkMplMJpLtuW9mZ5xBdh/gnXN3+30zL8Htznxzt7vvv2s0AAAA"
      "AAAAAAAAAACqj4gsXG19LTCyX9JKfoOsHUlz2c8WOz+SphIGUV7SWOLw6DkJQ0PSI5JE+oakZ1dnqUu6"
      "9Nt/iDdX56lL6rh6j0j6dHWRuqSWqxfjkbtiXRLZGJKukSSyNiTdIElkaUi6RZLIzJB0hySRiSHpHkki"
      "I0PSQ/IZj5tjYEh6ctUso6RdsgLn67n6ikh6ddUu490UahWyAubquvqISNLfumVdK2I9VZbjPG1/t4TQ"
      "u6xX5kV1YawXWQ5zNP26E2NQhR0oK1KW7mDG+KMqbdeFyNKzkDHupIpnm1xl6anaGG9W5YNgLrK0PzPG"
      "Wdbh1PwnWdrpG9ev69RinCRLMyPjuk0d+7GjZGn6aPxf08tWXZvXg2Rpju3z7BCag3fq3umbsvybkeDb"
      "XH2zkkosYsmK0U8tQzpF1jDVwO0YWePU08lDZE0bYMqaY8iWtcJMOM/im0oAAAAAAAAAAACAf+Ebk7Lg"
      "j+C/xNgAAAAASUVORK5CYII=";
  return kText;
}
