/*
 * Runs a table of texts through webAddress and isWebAddress, requiring that a text yields a URL
 * exactly when the yes/no test accepts it.
 */
#include "services/web_addresses.h"

#include <gtest/gtest.h>

namespace {

TEST(WebAddresses, OnlyHttpAndHttpsAddressesWithAHost) {
  struct Case {
    const char* text;
    const char* address;  // empty: not a web address
  };
  const Case cases[] = {
      {"https://www.orlixdoc.it", "https://www.orlixdoc.it"},
      {"http://example.org/a?b=1", "http://example.org/a?b=1"},
      {"HTTPS://Example.org", "https://example.org"},
      {"  https://example.org  ", "https://example.org"},
      {"file:///etc/passwd", ""},
      {"/usr/bin/xterm", ""},
      {"javascript:alert(1)", ""},
      {"mailto:ufficio@example.org", ""},
      {"http://", ""},
      {"https:///senza-host", ""},
      {"www.example.org", ""},
      {"", ""},
      {"http://exa mple.org", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(webAddress(QString::fromLatin1(c.text)), QUrl(QString::fromLatin1(c.address)));
    EXPECT_EQ(isWebAddress(QString::fromLatin1(c.text)), *c.address != '\0');
  }
}

}  // namespace
