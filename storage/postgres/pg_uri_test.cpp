// The connection URIs the program takes where a folder would be: what is
// refused (a password never comes from the command line or the profile),
// and how messages show them (never with a password).
#include <gtest/gtest.h>

#include "storage/postgres/pg_driver.h"

namespace mirabo::postgres {
namespace {

TEST(ConnectionUriTest, RefusedAndShownAsTheyMustBe) {
  struct Case {
    const char* uri;
    bool is_uri;
    const char* refusal;  // part of the reason, or "" when it is taken
    const char* shown;
  } cases[] = {
      {"postgresql://anna@dbserver/features", true, "", "postgresql://anna@dbserver/features"},
      {"postgres://anna@dbserver:5433/features", true, "",
       "postgres://anna@dbserver:5433/features"},
      {"postgresql://anna@/features?host=/run/sock&port=5433", true, "",
       "postgresql://anna@/features?host=/run/sock&port=5433"},
      {"postgresql://anna:s3cret@dbserver/features", true, "holds a password",
       "postgresql://anna@dbserver/features"},
      {"postgresql://anna@dbserver/features?password=s3cret&sslmode=require", true,
       "holds a password", "postgresql://anna@dbserver/features?sslmode=require"},
      {"postgresql://dbserver/features?sslmode=require&password=x", true, "holds a password",
       "postgresql://dbserver/features?sslmode=require"},
      {"postgresql://dbserver/features?nosuchoption=1", true, "not a connection address", ""},
      {"/srv/mirabo/data", false, "not a postgresql:// address", "/srv/mirabo/data"},
      {"host=dbserver dbname=features", false, "not a postgresql:// address", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(IsConnectionUri(c.uri), c.is_uri);
    const std::string why = CheckConnectionUri(c.uri);
    if (*c.refusal) {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    } else {
      EXPECT_EQ(why, "");
    }
    EXPECT_EQ(why.find("s3cret"), std::string::npos) << "a refusal never repeats the password";
    if (*c.shown) {
      EXPECT_EQ(DisplayUri(c.uri), c.shown);
    }
  }
}

}  // namespace
}  // namespace mirabo::postgres
