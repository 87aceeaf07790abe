// libFuzzer target: any text as a minisign signature file and as a public
// key file. A refusal always says why; what is parsed has the sizes minisign
// gives it; and nothing but the seed signatures, byte for byte, verifies over
// the sample message with the sample key (its secret half was thrown away).

#include "upgrade/MinisignKey.h"
#include "upgrade/MinisignSignature.h"
#include "upgrade/MinisignText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray Message = QByteArrayLiteral("SAMPLE");
const QByteArray SampleKey =
    QByteArrayLiteral("untrusted comment: minisign public key 3FE7097648925AB4\n"
                      "RWS0WpJIdgnnP4c38MmAszHx/5B9Az4vC5Qgpoo2GTSEixan/rnxWSdu\n");
// The signed lines of the two seeds in fuzz/corpus/signature, prehashed and legacy.
const QList<QByteArray> Seeds[] = {
    {"RUS0WpJIdgnnPxYmp2v22GI4SklQ2UfnNfukpYlOwAd3V6kWiHfRrNjazvHuN3YG/wKWGdM39aN0MOgMy/"
     "3VZt0FXXk09wlh7QE=",
     "trusted comment: Vantrel gimbal firmware 1.3.00",
     "wtptI4ofK+S1EivvNUdxoPBFRxvozej5aNiPoksQyTo31dfQF1YVuy4aTPK/suhWVsFluv2c96CCgO3eVnDfCw=="},
    {"RWS0WpJIdgnnP0+FJpFOz/"
     "r8DAw+jxJLm1dLf1BQizkC6aDN3QtIYDMwaZjYOBFCNneuPmIj5xhHSHcGojY9g3mMS2uQQSnYDgY=",
     "trusted comment: legacy",
     "ImGYOm3vDmUVbACQGZ30+nlIwA5l35BFaFFYTK3C6Rcwfr/UQgYN8j5rrWC3l+L5IX6YN2Gqr2FAw6seuJmyAQ=="},
};

void require(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "fuzz_signature: %s\n", what);
        abort();
    }
}

bool isSeed(const QByteArray &text)
{
    QList<QByteArray> lines = MinisignText::lines(text);
    if (lines.size() != 4)
        return false;
    for (QByteArray &line : lines)
        line = line.trimmed();
    for (const QList<QByteArray> &seed : Seeds) {
        if (lines.mid(1) == seed)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));

    MinisignKey sample;
    QString why;
    require(sample.parse(SampleKey, &why), "the sample key does not parse");

    MinisignSignature signature;
    why.clear();
    if (signature.parse(text, &why)) {
        require(why.isEmpty(), "a signature parsed with a reason");
        require(signature.keyId().size() == MinisignKey::IdBytes, "a key id of another size");
        require(!signature.trustedComment().contains('\n'), "a comment of two lines");
        const bool verified =
            signature.verifies(Message, sample) && signature.commentVerifies(sample);
        require(!verified || isSeed(text), "a signature the sample key never made verifies");
    } else {
        require(!why.isEmpty(), "a signature refused without a reason");
        require(!signature.isValid(), "a refused signature is valid");
    }

    MinisignKey key;
    why.clear();
    if (key.parse(text, &why)) {
        require(key.id().size() == MinisignKey::IdBytes, "a key id of another size");
        require(key.publicKey().size() == MinisignKey::PublicKeyBytes, "a key of another size");
        require(!key.idText().isEmpty() && key.idText().size() <= 2 * MinisignKey::IdBytes,
                "a key id text of another size");
    } else {
        require(!why.isEmpty(), "a key refused without a reason");
        require(!key.isValid(), "a refused key is valid");
    }
    return 0;
}
