// SetDBParams on the stored path (four values read from the hive, the database's parameters
// set), beside a bare SQLite read of the same four values from the same file.
//
//   bench_setdbparams prepare              stores the four values in the hive
//   bench_setdbparams setdbparams [CALLS]  times SetDBParams
//   bench_setdbparams sqlite [CALLS]       times the bare read
// The hive is the current user's ($XDG_CONFIG_HOME). The timing modes print one line: mode,
// the first call in the process (cold) and the median of the CALLS after it (warm), in
// microseconds.

#include <connection/SQLConnect.h>
#include <vcl/Forms.h>
#include <vcl/Registry.h>
#include <vcl/UserHive.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace vcl;

namespace {

const QString Key = QStringLiteral("Software\\Corvane\\Bench");

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Microseconds(const std::function<bool()>& Call) {
    QElapsedTimer clock;
    clock.start();
    if (!Call()) {
        std::fprintf(stderr, "bench: the call failed\n");
        std::exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e3;
}

int Prepare() {
    TRegistry reg;
    if (!reg.OpenKey(Key, true))
        return 1;
    reg.WriteString(QStringLiteral("SERVER NAME"), QStringLiteral("ALPHA1"));
    reg.WriteString(QStringLiteral("USER NAME"), QStringLiteral("sa"));
    reg.WriteString(QStringLiteral("PASSWORD"), QStringLiteral("secret"));
    reg.WriteString(QStringLiteral("LANGDRIVER"), QStringLiteral("DBWINWE0"));
    return 0;
}

// The four values read straight from the file: the key found by its path, then each value.
// Cold opens the database and prepares the statements; warm reuses both.
class BareRead {
public:
    bool operator()() {
        if (!FDb) {
            const QByteArray path = QFile::encodeName(UserHivePath());
            if (sqlite3_open_v2(path.constData(), &FDb, SQLITE_OPEN_READONLY, nullptr) !=
                    SQLITE_OK ||
                sqlite3_prepare_v2(FDb, "SELECT id FROM key WHERE parent = ?1 AND fold = ?2", -1,
                                   &FChild, nullptr) != SQLITE_OK ||
                sqlite3_prepare_v2(FDb, "SELECT data FROM value WHERE key = ?1 AND fold = ?2", -1,
                                   &FValue, nullptr) != SQLITE_OK)
                return false;
        }
        sqlite3_int64 key = 1;
        for (const char* name : {"software", "corvane", "bench"}) {
            sqlite3_bind_int64(FChild, 1, key);
            sqlite3_bind_text(FChild, 2, name, -1, SQLITE_STATIC);
            if (sqlite3_step(FChild) != SQLITE_ROW)
                return false;
            key = sqlite3_column_int64(FChild, 0);
            sqlite3_reset(FChild);
        }
        int found = 0;
        for (const char* name : {"server name", "user name", "password", "langdriver"}) {
            sqlite3_bind_int64(FValue, 1, key);
            sqlite3_bind_text(FValue, 2, name, -1, SQLITE_STATIC);
            if (sqlite3_step(FValue) == SQLITE_ROW) {
                FValues[found] =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(FValue, 0)),
                                      sqlite3_column_bytes(FValue, 0));
                ++found;
            }
            sqlite3_reset(FValue);
        }
        return found == 4;
    }
    ~BareRead() {
        sqlite3_finalize(FChild);
        sqlite3_finalize(FValue);
        sqlite3_close_v2(FDb);
    }

private:
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FChild = nullptr;
    sqlite3_stmt* FValue = nullptr;
    QString FValues[4];
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    const int calls = argc > 2 ? std::atoi(argv[2]) : 1001;
    if (mode == QLatin1String("prepare"))
        return Prepare();

    std::function<bool()> call;
    BareRead bare;
    auto holder = std::make_unique<TForm>(Application);
    auto* database = new TDatabase(holder.get());
    database->SetDriverName(QStringLiteral("MSSQL"));
    auto* connect = new TSQLConnect(holder.get());
    connect->SetDatabase(database);
    connect->SetRootKey(Key);
    connect->SetCheckOnExec(true);
    if (mode == QLatin1String("setdbparams")) {
        call = [connect, database] {
            return connect->SetDBParams() &&
                   String(database->Params()->Values[QStringLiteral("USER NAME")]) ==
                       QLatin1String("sa");
        };
    } else if (mode == QLatin1String("sqlite")) {
        call = [&bare] { return bare(); };
    } else {
        std::fprintf(stderr, "usage: bench_setdbparams prepare|setdbparams|sqlite [CALLS]\n");
        return 2;
    }
    const double cold = Microseconds(call);
    std::vector<double> warm;
    for (int i = 0; i < calls; ++i)
        warm.push_back(Microseconds(call));
    std::printf("%s %.1f %.2f\n", argv[1], cold, Median(warm));
    return 0;
}
