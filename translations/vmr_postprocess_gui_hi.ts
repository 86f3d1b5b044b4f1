<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="hi">
<context>
    <name>AmbisonicsPreparationDialog</name>
    <message>
        <source>Ambisonics</source>
        <translation>एम्बिसोनिक्स</translation>
    </message>
    <message>
        <source>Preparing {name} for the Ambisonics window…</source>
        <translation>एम्बिसोनिक्स विंडो के लिए {name} तैयार किया जा रहा है…</translation>
    </message>
    <message>
        <source>Reading the calibration tables…</source>
        <translation>कैलिब्रेशन तालिकाएँ पढ़ी जा रही हैं…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>रद्द करें</translation>
    </message>
</context>
<context>
    <name>AmbisonicsWindow</name>
    <message>
        <source>Ambisonics</source>
        <translation>एम्बिसोनिक्स</translation>
    </message>
    <message>
        <source>Audio:</source>
        <translation>ऑडियो:</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>इनपुट:</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>आउटपुट:</translation>
    </message>
    <message>
        <source>Rendering:</source>
        <translation>रेंडरिंग:</translation>
    </message>
    <message>
        <source>Volume:</source>
        <translation>वॉल्यूम:</translation>
    </message>
    <message>
        <source>Reset View</source>
        <translation>दृश्य रीसेट करें</translation>
    </message>
    <message>
        <source>Face the talker again (or double-click the room).</source>
        <translation>फिर से वक्ता की ओर मुड़ें (या कमरे पर डबल-क्लिक करें)।</translation>
    </message>
    <message>
        <source>Where the sound plays. Use headphones: the sound turns with the view, as if you stood where the microphone stood.</source>
        <translation>ध्वनि कहाँ बजती है। हेडफ़ोन का उपयोग करें: ध्वनि दृश्य के साथ घूमती है, मानो आप वहीं खड़े हों जहाँ माइक्रोफ़ोन था।</translation>
    </message>
    <message>
        <source>The live Pellow capture used when Audio is set to Live Input.</source>
        <translation>लाइव Pellow कैप्चर, जिसका उपयोग तब होता है जब ऑडियो लाइव इनपुट पर सेट हो।</translation>
    </message>
    <message>
        <source>The 3-D view needs OpenGL, which is not available here.</source>
        <translation>3-D दृश्य को OpenGL चाहिए, जो यहाँ उपलब्ध नहीं है।</translation>
    </message>
    <message>
        <source>Whole Recording</source>
        <translation>पूरी रिकॉर्डिंग</translation>
    </message>
    <message>
        <source>Live Input</source>
        <translation>लाइव इनपुट</translation>
    </message>
    <message>
        <source>Mono Beam</source>
        <translation>मोनो बीम</translation>
    </message>
    <message>
        <source>Stereo Beam Pair</source>
        <translation>स्टीरियो बीम जोड़ी</translation>
    </message>
    <message>
        <source>Binaural</source>
        <translation>बाइनॉरल</translation>
    </message>
    <message>
        <source>One beam aimed where you look, the same
signal in both ears, like Linear Fixed.
Clearest, but sounds don&apos;t move left/right.</source>
        <translation>एक बीम जहाँ आप देखते हैं, दोनों कानों में
एक ही सिग्नल, Linear Fixed की तरह।
सबसे स्पष्ट, पर ध्वनियाँ बाएँ/दाएँ नहीं हिलतीं।</translation>
    </message>
    <message>
        <source>Two beams 45° left and right of where you
look, one per ear, like a stereo mic pair.
Sounds keep their left / right place.</source>
        <translation>जहाँ आप देखते हैं उसके 45° बाएँ और दाएँ दो बीम,
हर कान के लिए एक, स्टीरियो माइक जोड़ी की तरह।
ध्वनियाँ अपना बायाँ / दायाँ स्थान बनाए रखती हैं।</translation>
    </message>
    <message>
        <source>The whole sound field as a head hears it:
sounds keep their direction all around.
The most spatial, and the least clear.</source>
        <translation>पूरा ध्वनि क्षेत्र जैसा एक सिर सुनता है:
ध्वनियाँ चारों ओर अपनी दिशा बनाए रखती हैं।
सबसे स्थानिक, और सबसे कम स्पष्ट।</translation>
    </message>
    <message>
        <source>{db:+d} dB</source>
        <translation>{db:+d} dB</translation>
    </message>
    <message>
        <source>Audio device error: {error}</source>
        <translation>ऑडियो डिवाइस त्रुटि: {error}</translation>
    </message>
    <message>
        <source>Drag to look around, right-drag (or Q / E) to roll, scroll to zoom, double-click to face the talker. Listen on headphones: the sound turns with the view.</source>
        <translation>चारों ओर देखने के लिए खींचें, घुमाने के लिए दायाँ-खींचें (या Q / E), ज़ूम के लिए स्क्रॉल करें, वक्ता की ओर मुड़ने के लिए डबल-क्लिक करें। हेडफ़ोन पर सुनें: ध्वनि दृश्य के साथ घूमती है।</translation>
    </message>
    <message>
        <source>Nothing to play: no recording and no live input.</source>
        <translation>बजाने को कुछ नहीं: कोई रिकॉर्डिंग नहीं और कोई लाइव इनपुट नहीं।</translation>
    </message>
    <message>
        <source>Pan {deg}° left</source>
        <translation>पैन {deg}° बाएँ</translation>
    </message>
    <message>
        <source>Pan {deg}° right</source>
        <translation>पैन {deg}° दाएँ</translation>
    </message>
    <message>
        <source>Tilt {deg}° up</source>
        <translation>झुकाव {deg}° ऊपर</translation>
    </message>
    <message>
        <source>Tilt {deg}° down</source>
        <translation>झुकाव {deg}° नीचे</translation>
    </message>
    <message>
        <source>Roll {deg}° right</source>
        <translation>रोल {deg}° दाएँ</translation>
    </message>
    <message>
        <source>Roll {deg}° left</source>
        <translation>रोल {deg}° बाएँ</translation>
    </message>
    <message>
        <source>Facing the talker</source>
        <translation>वक्ता की ओर</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>रोकें</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>चलाएँ</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>लाइव</translation>
    </message>
    <message>
        <source>Live (stopped)</source>
        <translation>लाइव (रुका हुआ)</translation>
    </message>
    <message>
        <source>Nothing to play on: no audio output device. Connect headphones or speakers, then open this window again.</source>
        <translation>चलाने के लिए कोई आउटपुट नहीं: कोई ऑडियो आउटपुट डिवाइस नहीं है। हेडफ़ोन या स्पीकर जोड़ें, फिर यह विंडो दोबारा खोलें।</translation>
    </message>
</context>
<context>
    <name>BenchmarkingDialog</name>
    <message>
        <source>Close</source>
        <translation>बंद करें</translation>
    </message>
    <message>
        <source>CPU Family</source>
        <translation>CPU फ़ैमिली</translation>
    </message>
    <message>
        <source>Board</source>
        <translation>बोर्ड</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Clock (MHz)</source>
        <translation>क्लॉक (MHz)</translation>
    </message>
    <message>
        <source>Operating System</source>
        <translation>ऑपरेटिंग सिस्टम</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>मेमोरी</translation>
    </message>
    <message>
        <source>Memory Used</source>
        <translation>प्रयुक्त मेमोरी</translation>
    </message>
    <message>
        <source>Measurement</source>
        <translation>मापन</translation>
    </message>
    <message>
        <source>These benchmark figures are indicative only. They are subject to change depending on the exact chip used, the RAM layout, and other hardware factors.</source>
        <translation>ये बेंचमार्क आँकड़े केवल संकेत हैं। ये प्रयुक्त सटीक चिप, RAM की व्यवस्था और अन्य हार्डवेयर कारकों के अनुसार बदल सकते हैं।</translation>
    </message>
</context>
<context>
    <name>BenchmarksWindow</name>
    <message>
        <source>Not benchmarked</source>
        <translation>बेंचमार्क नहीं हुआ</translation>
    </message>
    <message>
        <source>This configuration was not benchmarked on this platform.</source>
        <translation>यह कॉन्फ़िगरेशन इस प्लेटफ़ॉर्म पर बेंचमार्क नहीं किया गया।</translation>
    </message>
    <message>
        <source>Does not fit in memory</source>
        <translation>मेमोरी में नहीं समाता</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of this platform.</source>
        <translation>यह कॉन्फ़िगरेशन इस प्लेटफ़ॉर्म की मेमोरी में नहीं समाता।</translation>
    </message>
    <message>
        <source>Did not pass</source>
        <translation>पास नहीं हुआ</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on this platform.</source>
        <translation>यह कॉन्फ़िगरेशन इस प्लेटफ़ॉर्म पर बेंचमार्क में पास नहीं हुआ।</translation>
    </message>
    <message>
        <source>Show this class of platform; pick several to combine them.</source>
        <translation>इस वर्ग के प्लेटफ़ॉर्म दिखाएँ; मिलाने के लिए कई चुनें।</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>प्लेटफ़ॉर्म</translation>
    </message>
    <message>
        <source>MCPS / CPU Freq</source>
        <translation>MCPS / CPU आवृत्ति</translation>
    </message>
    <message>
        <source>Total RAM</source>
        <translation>कुल RAM</translation>
    </message>
    <message>
        <source>Hover a platform for its CPU, clock, operating system and memory.</source>
        <translation>किसी प्लेटफ़ॉर्म पर होवर करें: उसका CPU, क्लॉक, ऑपरेटिंग सिस्टम और मेमोरी दिखेगी।</translation>
    </message>
    <message>
        <source>Million Cycles Per Second this configuration consumes, over the platform&apos;s clock in MHz: the share of the CPU it takes. Lower is better.</source>
        <translation>यह कॉन्फ़िगरेशन प्रति सेकंड जितने मिलियन चक्र लेता है, प्लेटफ़ॉर्म की MHz क्लॉक के सापेक्ष: CPU का हिस्सा जो यह लेता है। कम बेहतर है।</translation>
    </message>
    <message>
        <source>Heap + stack + code + data + BSS.</source>
        <translation>हीप + स्टैक + कोड + डेटा + BSS।</translation>
    </message>
    <message>
        <source>Only platforms it runs on</source>
        <translation>केवल वे प्लेटफ़ॉर्म जिन पर यह चलता है</translation>
    </message>
    <message>
        <source>All</source>
        <translation>सभी</translation>
    </message>
    <message>
        <source>Show every class of platform.</source>
        <translation>सभी वर्गों के प्लेटफ़ॉर्म दिखाएँ।</translation>
    </message>
    <message>
        <source>No benchmarks for this mode.</source>
        <translation>इस मोड के लिए कोई बेंचमार्क नहीं।</translation>
    </message>
    <message>
        <source>CPU Benchmarks</source>
        <translation>CPU बेंचमार्क</translation>
    </message>
    <message>
        <source>stand-in</source>
        <translation>अनुमान</translation>
    </message>
</context>
<context>
    <name>ChangelogDialog</name>
    <message>
        <source>Changelog</source>
        <translation>परिवर्तन लॉग</translation>
    </message>
    <message>
        <source>CHANGELOG.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>CHANGELOG.txt नहीं मिल सकी। कृपया ऐप्लिकेशन फिर से इंस्टॉल करें या {support_email} से संपर्क करें।</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>बंद करें</translation>
    </message>
</context>
<context>
    <name>DoaCameraWindow</name>
    <message>
        <source>Off</source>
        <translation>बंद</translation>
    </message>
    <message>
        <source>DoA — {kit}</source>
        <translation>DoA — {kit}</translation>
    </message>
    <message>
        <source>Opening mic…</source>
        <translation>माइक खोला जा रहा है…</translation>
    </message>
    <message>
        <source>No camera calibration for this kit yet — run calibrate_camera.sh to measure one.</source>
        <translation>इस किट के लिए अभी कोई कैमरा कैलिब्रेशन नहीं है — एक मापने के लिए calibrate_camera.sh चलाएँ।</translation>
    </message>
    <message>
        <source>VAD</source>
        <translation>VAD</translation>
    </message>
    <message>
        <source>Show Grid</source>
        <translation>ग्रिड दिखाएँ</translation>
    </message>
    <message>
        <source>Show the directions the tracker searches: the half-sphere for Azimuth+Elevation, the horizon ring for Azimuth. Drawn in camera space, untrimmed.</source>
        <translation>ट्रैकर जिन दिशाओं को खोजता है उन्हें दिखाएँ: अज़िमथ+ऊँचाई के लिए अर्धगोला, अज़िमथ के लिए क्षितिज वलय। कैमरा स्पेस में, बिना ट्रिम के बनाया गया।</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>वक्ता:</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>अज़िमथ</translation>
    </message>
    <message>
        <source>Azimuth only, searched on a fine ring at zero elevation, so the dot stays on the horizon. Switching restarts the tracker.</source>
        <translation>केवल अज़िमथ, शून्य ऊँचाई पर एक बारीक वलय पर खोजा गया, इसलिए बिंदु क्षितिज पर रहता है। बदलने से ट्रैकर फिर से शुरू होता है।</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>अज़िमथ+ऊँचाई</translation>
    </message>
    <message>
        <source>Azimuth and elevation together, over the half-sphere. The default. Switching restarts the tracker.</source>
        <translation>अज़िमथ और ऊँचाई एक साथ, अर्धगोले पर। डिफ़ॉल्ट। बदलने से ट्रैकर फिर से शुरू होता है।</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no azimuth-ring search. Rebuild it with build.bat wasm.</source>
        <translation>vmblock_tarkels.vmp2 के इस बिल्ड में अज़िमथ-वलय खोज नहीं है। इसे build.bat wasm से फिर से बनाएँ।</translation>
    </message>
    <message>
        <source>An azimuth-only search scans the horizon of the array, which for an array on the ceiling is the ceiling itself, so this kit searches azimuth and elevation only.</source>
        <translation>केवल-अज़िमथ खोज ऐरे के क्षितिज को स्कैन करती है, जो छत पर लगे ऐरे के लिए स्वयं छत है, इसलिए यह किट केवल अज़िमथ और ऊँचाई खोजती है।</translation>
    </message>
    <message>
        <source>Hold:</source>
        <translation>होल्ड:</translation>
    </message>
    <message>
        <source>How long a new direction must last before the dot follows it. Longer holds a talker steadier but follows a new talker later. Off shows the tracker&apos;s own output.</source>
        <translation>बिंदु किसी नई दिशा का अनुसरण करे, उससे पहले वह दिशा कितनी देर टिकी रहनी चाहिए। लंबा होल्ड वक्ता को स्थिर रखता है पर नए वक्ता को देर से पकड़ता है। बंद ट्रैकर का अपना आउटपुट दिखाता है।</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no hold. Rebuild it with build.bat wasm.</source>
        <translation>vmblock_tarkels.vmp2 के इस बिल्ड में होल्ड नहीं है। इसे build.bat wasm से फिर से बनाएँ।</translation>
    </message>
    <message>
        <source>click the talker</source>
        <translation>वक्ता पर क्लिक करें</translation>
    </message>
    <message>
        <source>Clicked direction:</source>
        <translation>क्लिक की गई दिशा:</translation>
    </message>
    <message>
        <source>Click a talker in the picture to mark the direction; the coordinate is copied ready to paste into an Audacity label. Right-click clears the mark.</source>
        <translation>दिशा चिह्नित करने के लिए चित्र में किसी वक्ता पर क्लिक करें; निर्देशांक Audacity लेबल में चिपकाने के लिए कॉपी हो जाता है। राइट-क्लिक चिह्न हटा देता है।</translation>
    </message>
    <message>
        <source>DoA engine init failed: {err}</source>
        <translation>DoA इंजन आरंभ नहीं हो सका: {err}</translation>
    </message>
    <message>
        <source>copied</source>
        <translation>कॉपी किया गया</translation>
    </message>
    <message>
        <source>Starting Camera…</source>
        <translation>कैमरा शुरू हो रहा है…</translation>
    </message>
    <message>
        <source>Velmora Raw not detected.</source>
        <translation>Velmora Raw नहीं मिला।</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. No dot is drawn until calibrate_camera.sh measures the camera again.</source>
        <translation>कैमरा कैलिब्रेशन {file} का उपयोग नहीं किया जा सकता: {reason}। जब तक calibrate_camera.sh कैमरे को फिर से नहीं मापता, कोई बिंदु नहीं बनाया जाएगा।</translation>
    </message>
</context>
<context>
    <name>DoaSphereWidget</name>
    <message>
        <source>Auto-steered</source>
        <translation>स्वतः-निर्देशित</translation>
    </message>
</context>
<context>
    <name>DoaWindow</name>
    <message>
        <source>HORIZ: {horiz}°    ELEV: {elev}°</source>
        <translation>क्षैतिज: {horiz}°    ऊँचाई: {elev}°</translation>
    </message>
    <message>
        <source>DoA</source>
        <translation>DoA</translation>
    </message>
    <message>
        <source>Opening mic…</source>
        <translation>माइक खोला जा रहा है…</translation>
    </message>
    <message>
        <source>Algorithm:</source>
        <translation>एल्गोरिदम:</translation>
    </message>
    <message>
        <source>Standard (4-mic)</source>
        <translation>मानक (4 माइक)</translation>
    </message>
    <message>
        <source>Light (3-mic)</source>
        <translation>हल्का (3 माइक)</translation>
    </message>
    <message>
        <source>Which direction-of-arrival (DoA) estimator drives the view. Standard: 4-mic (W/X/Y/Z), finds azimuth and elevation. Light: 3-mic (W/X/Y), azimuth only and much cheaper. Switching reopens the DoA stream.</source>
        <translation>कौन-सा दिशा-आगमन (DoA) अनुमानक दृश्य चलाता है। मानक: 4 माइक (W/X/Y/Z), अज़िमथ और ऊँचाई दोनों। हल्का: 3 माइक (W/X/Y), केवल अज़िमथ और बहुत सस्ता। बदलने पर DoA स्ट्रीम फिर से खुलती है।</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>अज़िमथ</translation>
    </message>
    <message>
        <source>Azimuth only (elevation forced to the equator). The default. Toggling reopens the DoA stream.</source>
        <translation>केवल अज़िमथ (ऊँचाई भूमध्य रेखा पर)। डिफ़ॉल्ट। बदलने पर DoA स्ट्रीम फिर से खुलती है।</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>अज़िमथ+ऊँचाई</translation>
    </message>
    <message>
        <source>Azimuth and elevation together. Toggling reopens the DoA stream.</source>
        <translation>अज़िमथ और ऊँचाई एक साथ। बदलने पर DoA स्ट्रीम फिर से खुलती है।</translation>
    </message>
    <message>
        <source>Azimuth: —    Elevation: —</source>
        <translation>अज़िमथ: —    ऊँचाई: —</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>लाइव</translation>
    </message>
    <message>
        <source>Device lookup failed: {error}</source>
        <translation>डिवाइस खोज विफल: {error}</translation>
    </message>
    <message>
        <source>No Velmora Raw mic detected — plug one in.</source>
        <translation>कोई Velmora Raw माइक नहीं मिला — एक लगाएँ।</translation>
    </message>
    <message>
        <source>Mic in use with incompatible settings — {error}</source>
        <translation>माइक असंगत सेटिंग्स के साथ उपयोग में है — {error}</translation>
    </message>
    <message>
        <source>Failed to start DoA stream: {error_type}: {error}</source>
        <translation>DoA स्ट्रीम शुरू नहीं हो सकी: {error_type}: {error}</translation>
    </message>
    <message>
        <source>DoA error: {error_type}: {error}</source>
        <translation>DoA त्रुटि: {error_type}: {error}</translation>
    </message>
    <message>
        <source>the input device stopped delivering sound</source>
        <translation>इनपुट डिवाइस ने ध्वनि देना बंद कर दिया</translation>
    </message>
</context>
<context>
    <name>DodCalibrationDialog</name>
    <message>
        <source>Generate Vavoroziziv Uzizevirar Calibration</source>
        <translation>Vavoroziziv Uzizevirar कैलिब्रेशन बनाएँ</translation>
    </message>
    <message>
        <source>e.g. My Device</source>
        <translation>जैसे मेरा डिवाइस</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>ब्राउज़ करें…</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>नाम:</translation>
    </message>
    <message>
        <source>3QUEST take:</source>
        <translation>3QUEST टेक:</translation>
    </message>
    <message>
        <source>Capsules:</source>
        <translation>कैप्सूल:</translation>
    </message>
    <message>
        <source>Save as:</source>
        <translation>इस रूप में सहेजें:</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>बनाएँ</translation>
    </message>
    <message>
        <source>Pick a standard 3QUEST take of the device (its folder holds the _dut, _reference and _labels files) and tick the capsules to use. The array, the omni, the talker&apos;s direction and the tonal curve are measured from the take. It takes a minute or two.</source>
        <translation>डिवाइस का एक मानक 3QUEST टेक चुनें (उसके फ़ोल्डर में _dut, _reference और _labels फ़ाइलें होती हैं) और उपयोग के लिए कैप्सूल चुनें। ऐरे, ओम्नी, वक्ता की दिशा और टोनल वक्र टेक से मापे जाते हैं। इसमें एक-दो मिनट लगते हैं।</translation>
    </message>
    <message>
        <source>3QUEST take folder</source>
        <translation>3QUEST टेक फ़ोल्डर</translation>
    </message>
    <message>
        <source>device (_dut.wav)</source>
        <translation>डिवाइस (_dut.wav)</translation>
    </message>
    <message>
        <source>reference (_reference.wav)</source>
        <translation>संदर्भ (_reference.wav)</translation>
    </message>
    <message>
        <source>labels (_labels.txt)</source>
        <translation>लेबल (_labels.txt)</translation>
    </message>
    <message>
        <source>Not a 3QUEST take: no {missing}.</source>
        <translation>3QUEST टेक नहीं: {missing} नहीं है।</translation>
    </message>
    <message>
        <source>{dut}: {n} channels</source>
        <translation>{dut}: {n} चैनल</translation>
    </message>
    <message>
        <source>Cannot read {dut}: {error}</source>
        <translation>{dut} नहीं पढ़ा जा सका: {error}</translation>
    </message>
    <message>
        <source>Save calibration as</source>
        <translation>कैलिब्रेशन इस रूप में सहेजें</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Vavoroziziv Uzizevirar कैलिब्रेशन (*.dod)</translation>
    </message>
    <message>
        <source>Tick {counts} capsules.</source>
        <translation>{counts} कैप्सूल चुनें।</translation>
    </message>
</context>
<context>
    <name>DodCalibrationProgress</name>
    <message>
        <source>Generate Calibration</source>
        <translation>कैलिब्रेशन बनाएँ</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}…</source>
        <translation>{take} से {name} का कैलिब्रेशन हो रहा है…</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}… {s} s</source>
        <translation>{take} से {name} का कैलिब्रेशन हो रहा है… {s} सेकंड</translation>
    </message>
    <message>
        <source>Loading the take… {percent}%</source>
        <translation>टेक लोड हो रहा है… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the beam… {percent}%</source>
        <translation>बीम मापी जा रही है… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the front signature… {percent}%</source>
        <translation>सामने का सिग्नेचर मापा जा रहा है… {percent}%</translation>
    </message>
    <message>
        <source>Measuring talker levels… {percent}%</source>
        <translation>वक्ता के स्तर मापे जा रहे हैं… {percent}%</translation>
    </message>
    <message>
        <source>Measuring the noise field… {percent}%</source>
        <translation>शोर क्षेत्र मापा जा रहा है… {percent}%</translation>
    </message>
    <message>
        <source>Writing the calibration… {percent}%</source>
        <translation>कैलिब्रेशन लिखा जा रहा है… {percent}%</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>रद्द किया जा रहा है…</translation>
    </message>
</context>
<context>
    <name>DuntUpdateDialog</name>
    <message>
        <source>Dunt Firmware Update</source>
        <translation>Dunt फ़र्मवेयर अपडेट</translation>
    </message>
    <message>
        <source>&lt;p&gt;To update the Dunt&apos;s firmware ({fw_name}):&lt;/p&gt;&lt;ol&gt;&lt;li&gt;Hold down the “+” (volume up) button on Dunt while you plug it into your computer&apos;s USB port. After it is plugged in, you can release the button.&lt;/li&gt;&lt;li&gt;Click on “Connect to Dunt” — the “USB JTAG/serial debug unit” port is found automatically.&lt;/li&gt;&lt;li&gt;Click on “Update Dunt” to flash the newest firmware version.&lt;/li&gt;&lt;li&gt;Wait for the message “Flashing successful” to appear, then unplug your Dunt.&lt;/li&gt;&lt;/ol&gt;</source>
        <translation>&lt;p&gt;Dunt का फ़र्मवेयर ({fw_name}) अपडेट करने के लिए:&lt;/p&gt;&lt;ol&gt;&lt;li&gt;Dunt पर “+” (वॉल्यूम बढ़ाएँ) बटन दबाए रखें और साथ ही उसे अपने कंप्यूटर के USB पोर्ट में लगाएँ। लग जाने के बाद आप बटन छोड़ सकते हैं।&lt;/li&gt;&lt;li&gt;“Dunt से कनेक्ट करें” पर क्लिक करें — “USB JTAG/serial debug unit” पोर्ट अपने-आप मिल जाता है।&lt;/li&gt;&lt;li&gt;नवीनतम फ़र्मवेयर संस्करण फ़्लैश करने के लिए “Dunt अपडेट करें” पर क्लिक करें।&lt;/li&gt;&lt;li&gt;“फ़्लैशिंग सफल” संदेश दिखने तक प्रतीक्षा करें, फिर अपना Dunt निकाल दें।&lt;/li&gt;&lt;/ol&gt;</translation>
    </message>
    <message>
        <source>Connect to Dunt</source>
        <translation>Dunt से कनेक्ट करें</translation>
    </message>
    <message>
        <source>Update Dunt</source>
        <translation>Dunt अपडेट करें</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>बंद करें</translation>
    </message>
    <message>
        <source>No bundled Dunt firmware image was found. Please reinstall the application.</source>
        <translation>साथ आई Dunt फ़र्मवेयर इमेज नहीं मिली। कृपया एप्लिकेशन फिर से इंस्टॉल करें।</translation>
    </message>
    <message>
        <source>Looking for the Dunt bootloader…</source>
        <translation>Dunt बूटलोडर खोजा जा रहा है…</translation>
    </message>
    <message>
        <source>No “USB JTAG/serial debug unit” port found. Make sure you held the “+” (volume up) button while plugging the Dunt in, then try again.</source>
        <translation>कोई “USB JTAG/serial debug unit” पोर्ट नहीं मिला। पक्का करें कि Dunt लगाते समय आपने “+” (वॉल्यूम बढ़ाएँ) बटन दबाए रखा था, फिर दोबारा प्रयास करें।</translation>
    </message>
    <message>
        <source>Connection failed: {error}</source>
        <translation>कनेक्शन विफल: {error}</translation>
    </message>
    <message>
        <source>Flashing {fw_name}… do not unplug the device.</source>
        <translation>{fw_name} फ़्लैश किया जा रहा है… डिवाइस न निकालें।</translation>
    </message>
    <message>
        <source>Flashing failed: {error}</source>
        <translation>फ़्लैशिंग विफल: {error}</translation>
    </message>
    <message>
        <source>Flashing successful — you can unplug your Dunt now, then plug it back in normally.</source>
        <translation>फ़्लैशिंग सफल — अब आप अपना Dunt निकाल सकते हैं, फिर उसे सामान्य रूप से दोबारा लगाएँ।</translation>
    </message>
</context>
<context>
    <name>EchoReferencePane</name>
    <message>
        <source>AEC Speaker Playback (Echo Reference):</source>
        <translation>AEC स्पीकर प्लेबैक (इको रेफ़रेंस):</translation>
    </message>
    <message>
        <source>Load Audio File…</source>
        <translation>ऑडियो फ़ाइल लोड करें…</translation>
    </message>
    <message>
        <source>Load Sample Audio</source>
        <translation>सैंपल ऑडियो लोड करें</translation>
    </message>
    <message>
        <source>Pick a ready-made AEC Speaker Playback: speech or pink noise.</source>
        <translation>पहले से तैयार AEC स्पीकर प्लेबैक चुनें: भाषण या पिंक नॉइज़।</translation>
    </message>
    <message>
        <source>Pick the audio the AEC Speaker plays while you record. The echo-cancelling track removes it from the mics.</source>
        <translation>रिकॉर्ड करते समय AEC स्पीकर जो ऑडियो बजाता है, उसे चुनें। इको-रद्द करने वाला ट्रैक इसे माइक्रोफ़ोन से हटा देता है।</translation>
    </message>
    <message>
        <source>Remove the AEC Speaker Playback.</source>
        <translation>AEC स्पीकर प्लेबैक हटाएँ।</translation>
    </message>
    <message>
        <source>(this file has no AEC Speaker Playback channel)</source>
        <translation>(इस फ़ाइल में AEC स्पीकर प्लेबैक चैनल नहीं है)</translation>
    </message>
    <message>
        <source>(load the audio the AEC Speaker will play while you record)</source>
        <translation>(वह ऑडियो लोड करें जिसे रिकॉर्ड करते समय AEC स्पीकर बजाएगा)</translation>
    </message>
    <message>
        <source>(no AEC Speaker Playback)</source>
        <translation>(कोई AEC स्पीकर प्लेबैक नहीं)</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>{name} पढ़ा जा रहा है…</translation>
    </message>
</context>
<context>
    <name>EqDialog</name>
    <message>
        <source>Peaking</source>
        <translation>पीकिंग</translation>
    </message>
    <message>
        <source>Low shelf</source>
        <translation>लो शेल्फ़</translation>
    </message>
    <message>
        <source>High shelf</source>
        <translation>हाई शेल्फ़</translation>
    </message>
    <message>
        <source>Low-pass</source>
        <translation>लो-पास</translation>
    </message>
    <message>
        <source>High-pass</source>
        <translation>हाई-पास</translation>
    </message>
    <message>
        <source>Notch</source>
        <translation>नॉच</translation>
    </message>
    <message>
        <source>Band-pass</source>
        <translation>बैंड-पास</translation>
    </message>
    <message>
        <source>EQ</source>
        <translation>EQ</translation>
    </message>
    <message>
        <source>How many stages run, from the first; the others are kept but bypassed.</source>
        <translation>पहले से गिनकर कितने चरण चलते हैं; बाकी रखे जाते हैं पर बायपास रहते हैं।</translation>
    </message>
    <message>
        <source>Master gain:</source>
        <translation>मास्टर गेन:</translation>
    </message>
    <message>
        <source>Active stages:</source>
        <translation>सक्रिय चरण:</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>प्रकार</translation>
    </message>
    <message>
        <source>Frequency (Hz)</source>
        <translation>आवृत्ति (Hz)</translation>
    </message>
    <message>
        <source>Gain (dB)</source>
        <translation>गेन (dB)</translation>
    </message>
    <message>
        <source>Q</source>
        <translation>Q</translation>
    </message>
    <message>
        <source>Flat</source>
        <translation>फ़्लैट</translation>
    </message>
    <message>
        <source>No stage and no master gain: the EQ is bypassed.</source>
        <translation>न कोई चरण, न मास्टर गेन: EQ बायपास है।</translation>
    </message>
    <message>
        <source>Copy Coefficients</source>
        <translation>गुणांक कॉपी करें</translation>
    </message>
    <message>
        <source>Copy the biquads as a C array, at {rate} Hz, for firmware.</source>
        <translation>फ़र्मवेयर के लिए biquads को {rate} Hz पर C array के रूप में कॉपी करें।</translation>
    </message>
</context>
<context>
    <name>EqParamButton</name>
    <message>
        <source>{summary} - Edit...</source>
        <translation>{summary} - संपादित करें...</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>बंद</translation>
    </message>
    <message>
        <source>1 stage</source>
        <translation>1 चरण</translation>
    </message>
    <message>
        <source>{n} stages</source>
        <translation>{n} चरण</translation>
    </message>
    <message>
        <source>{gain} dB</source>
        <translation>{gain} dB</translation>
    </message>
</context>
<context>
    <name>FileWidget</name>
    <message>
        <source>■ Stop</source>
        <translation>■ रोकें</translation>
    </message>
    <message>
        <source>● Record</source>
        <translation>● रिकॉर्ड</translation>
    </message>
    <message>
        <source>Export Raw Audio and Video…</source>
        <translation>रॉ ऑडियो और वीडियो निर्यात करें…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk, together with the DoA camera video and its sync file. The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>रॉ मल्टीचैनल रिकॉर्डिंग को DoA कैमरा वीडियो और उसकी सिंक फ़ाइल के साथ डिस्क पर सहेजें। ट्रैकों के प्रोसेस किए गए आउटपुट यहाँ नहीं सहेजे जाते -- उनके लिए हर ट्रैक का अपना &quot;ट्रैक निर्यात करें&quot; इस्तेमाल करें।</translation>
    </message>
    <message>
        <source>Export Raw Audio…</source>
        <translation>रॉ ऑडियो निर्यात करें…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk. The file holds the chosen hardware&apos;s channel count (6 for Grellis, 2 for VMQ2210, 12 for External). The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>रॉ मल्टीचैनल रिकॉर्डिंग को डिस्क पर सहेजें। फ़ाइल में चुने गए हार्डवेयर की चैनल संख्या होती है (Grellis के लिए 6, VMQ2210 के लिए 2, External के लिए 12)। ट्रैकों के प्रोसेस किए गए आउटपुट यहाँ नहीं सहेजे जाते -- उनके लिए हर ट्रैक का अपना &quot;ट्रैक निर्यात करें&quot; इस्तेमाल करें।</translation>
    </message>
    <message>
        <source>Each recording keeps at least one track</source>
        <translation>हर रिकॉर्डिंग में कम से कम एक ट्रैक रहता है</translation>
    </message>
    <message>
        <source>Remove this track</source>
        <translation>यह ट्रैक हटाएँ</translation>
    </message>
    <message>
        <source>Tarkel:</source>
        <translation>Tarkel:</translation>
    </message>
    <message>
        <source>+ Add Track</source>
        <translation>+ ट्रैक जोड़ें</translation>
    </message>
    <message>
        <source>Close this recording</source>
        <translation>यह रिकॉर्डिंग बंद करें</translation>
    </message>
    <message>
        <source>Swap Recording…</source>
        <translation>रिकॉर्डिंग बदलें…</translation>
    </message>
    <message>
        <source>Swap this recording for another file, keeping the Tarkel and every track&apos;s settings. The file must suit them: same channel count, and a sample rate every track can still run at.</source>
        <translation>Tarkel और हर ट्रैक की सेटिंग्स रखते हुए इस रिकॉर्डिंग को किसी दूसरी फ़ाइल से बदलें। फ़ाइल उनके अनुकूल होनी चाहिए: चैनलों की संख्या वही हो, और सैंपल रेट ऐसा हो जिस पर हर ट्रैक अब भी चल सके।</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>डुप्लिकेट</translation>
    </message>
    <message>
        <source>Duplicate this recording</source>
        <translation>इस रिकॉर्डिंग की प्रतिलिपि बनाएँ</translation>
    </message>
    <message>
        <source>Duplicate this recording: a copy with its Tarkel, section and every track&apos;s settings, added right below it.</source>
        <translation>इस रिकॉर्डिंग की प्रतिलिपि बनाएँ: इसके Tarkel, सेक्शन और हर ट्रैक की सेटिंग्स के साथ एक प्रति, ठीक इसके नीचे जोड़ी जाती है।</translation>
    </message>
    <message>
        <source>Section:</source>
        <translation>सेक्शन:</translation>
    </message>
    <message>
        <source>Restrict every track of this recording to the selected section. Detected from a matching Audacity *_labels.txt next to the .wav.</source>
        <translation>इस रिकॉर्डिंग के हर ट्रैक को चुने गए सेक्शन तक सीमित करें। .wav के बगल में मेल खाती Audacity *_labels.txt फ़ाइल से पहचाना जाता है।</translation>
    </message>
    <message>
        <source>Open the DoA window for this recording — live while recording, or offline replay for a loaded recording that was saved with its DoA video.</source>
        <translation>इस रिकॉर्डिंग के लिए DoA विंडो खोलें — रिकॉर्डिंग के दौरान लाइव, या अपने DoA वीडियो के साथ सहेजी गई लोड की हुई रिकॉर्डिंग के लिए ऑफ़लाइन रीप्ले।</translation>
    </message>
    <message>
        <source>Ambisonics</source>
        <translation>एम्बिसोनिक्स</translation>
    </message>
    <message>
        <source>Listen to this Pellow recording from inside a 3D view of the room, on headphones: the sound turns as you look around.</source>
        <translation>इस Pellow रिकॉर्डिंग को कमरे के 3D दृश्य के भीतर से हेडफ़ोन पर सुनें: जैसे-जैसे आप चारों ओर देखते हैं, ध्वनि घूमती है।</translation>
    </message>
    <message>
        <source>Transcription</source>
        <translation>ट्रांसक्रिप्शन</translation>
    </message>
    <message>
        <source>Transcribe every track of this recording, and score each one&apos;s word error rate against a reference text.</source>
        <translation>इस रिकॉर्डिंग के हर ट्रैक का ट्रांसक्रिप्शन करें, और हर एक की शब्द त्रुटि दर को संदर्भ पाठ से आँकें।</translation>
    </message>
    <message>
        <source>Start capturing raw audio from the selected input device at its native rate. Records every device channel; Save trims to the chosen hardware&apos;s channel count.</source>
        <translation>चुने गए इनपुट डिवाइस से उसकी मूल दर पर रॉ ऑडियो कैप्चर करना शुरू करें। डिवाइस के हर चैनल को रिकॉर्ड करता है; सहेजते समय चुने गए हार्डवेयर की चैनल संख्या तक काटा जाता है।</translation>
    </message>
</context>
<context>
    <name>LicensesDialog</name>
    <message>
        <source>Third-Party Licenses</source>
        <translation>तृतीय-पक्ष लाइसेंस</translation>
    </message>
    <message>
        <source>THIRD_PARTY_LICENSES.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>THIRD_PARTY_LICENSES.txt नहीं मिल सकी। कृपया ऐप्लिकेशन फिर से इंस्टॉल करें या {support_email} से संपर्क करें।</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>ऐप्लिकेशन</translation>
    </message>
    <message>
        <source>Audio Processing Library</source>
        <translation>ऑडियो प्रोसेसिंग लाइब्रेरी</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>बंद करें</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation>{filename} नहीं खोली जा सकी: {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation>लोड त्रुटि ({name}): {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation>रिकॉर्डिंग त्रुटि ({name}): {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation>{job} संसाधित करने में त्रुटि: {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation>निर्यात विफल: {error}</translation>
    </message>
    <message>
        <source>Velmora Tarkel Interface v{version}</source>
        <translation>Velmora Tarkel Interface v{version}</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <translation>स्पेक्ट्रोग्राम</translation>
    </message>
    <message>
        <source>Toggle spectrogram view (log frequency, 40 Hz – Nyquist)</source>
        <translation>स्पेक्ट्रोग्राम दृश्य टॉगल करें (लघुगणकीय आवृत्ति, 40 Hz – नाइक्विस्ट)</translation>
    </message>
    <message>
        <source>Automatic &amp;Normalization</source>
        <translation>स्वचालित सामान्यीकरण (&amp;N)</translation>
    </message>
    <message>
        <source>Processing {job}: chunk {idx}/{n_chunks}</source>
        <translation>{job} संसाधित हो रहा है: खंड {idx}/{n_chunks}</translation>
    </message>
    <message>
        <source>{job} ready</source>
        <translation>{job} तैयार</translation>
    </message>
    <message>
        <source>{job}: {msg}</source>
        <translation>{job}: {msg}</translation>
    </message>
    <message>
        <source>Playback is unavailable while recording — stop the recorder first.</source>
        <translation>रिकॉर्डिंग के दौरान प्लेबैक उपलब्ध नहीं है — पहले रिकॉर्डर रोकें।</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>चल रहा है</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>रुका हुआ</translation>
    </message>
    <message>
        <source>{basename}: {source}  ▶  from {time_seconds:.3f} s</source>
        <translation>{basename}: {source}  ▶  {time_seconds:.3f} s से</translation>
    </message>
    <message>
        <source>Processing: {source}… (10s chunks)</source>
        <translation>संसाधन: {source}… (10 सेकंड के खंड)</translation>
    </message>
    <message>
        <source>Loading {basename}… {pct:.0f}%</source>
        <translation>{basename} लोड हो रहा है… {pct:.0f}%</translation>
    </message>
    <message>
        <source>Loaded {basename}.</source>
        <translation>{basename} लोड हो गया।</translation>
    </message>
    <message>
        <source>Couldn&apos;t list the audio devices: {error}</source>
        <translation>ऑडियो डिवाइस सूचीबद्ध नहीं हो सके: {error}</translation>
    </message>
    <message>
        <source>Same as Output</source>
        <translation>आउटपुट के समान</translation>
    </message>
    <message>
        <source>AEC Speaker:</source>
        <translation>AEC स्पीकर:</translation>
    </message>
    <message>
        <source>Software update only works in the installed build, not when running from source.</source>
        <translation>सॉफ़्टवेयर अपडेट केवल इंस्टॉल किए गए बिल्ड में काम करता है, सोर्स से चलाने पर नहीं।</translation>
    </message>
    <message>
        <source>No benchmark results found.</source>
        <translation>कोई बेंचमार्क परिणाम नहीं मिला।</translation>
    </message>
    <message>
        <source>Could not open {path}: {error}</source>
        <translation>{path} नहीं खोला जा सका: {error}</translation>
    </message>
    <message>
        <source>Log file not found: {path}</source>
        <translation>लॉग फ़ाइल नहीं मिली: {path}</translation>
    </message>
    <message>
        <source>Failed to open log file: {error}</source>
        <translation>लॉग फ़ाइल खोलने में विफल: {error}</translation>
    </message>
    <message>
        <source>Settings file not found: {path}</source>
        <translation>सेटिंग्स फ़ाइल नहीं मिली: {path}</translation>
    </message>
    <message>
        <source>Failed to open settings file: {error}</source>
        <translation>सेटिंग्स फ़ाइल खोलने में विफल: {error}</translation>
    </message>
    <message>
        <source>Drag .wav or .flac onto the window to load</source>
        <translation>लोड करने के लिए .wav या .flac को विंडो पर खींचें</translation>
    </message>
    <message>
        <source>Live Recording</source>
        <translation>लाइव रिकॉर्डिंग</translation>
    </message>
    <message>
        <source>Benchmark Platform:</source>
        <translation>बेंचमार्क प्लेटफ़ॉर्म:</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>इनपुट:</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>आउटपुट:</translation>
    </message>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>यहाँ .wav या .flac फ़ाइल खींचें
या रिकॉर्डिंग लोड करें पर क्लिक करें</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>फ़ाइल(&amp;F)</translation>
    </message>
    <message>
        <source>Load &amp;Sample Recording</source>
        <translation>नमूना रिकॉर्डिंग लोड करें(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>विकल्प(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Languages</source>
        <translation>भाषाएँ(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>उपकरण(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>सहायता(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;User Manuals</source>
        <translation>उपयोगकर्ता मैनुअल(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Debug</source>
        <translation>डिबग(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Load Recording…</source>
        <translation>रिकॉर्डिंग लोड करें(&amp;L)…</translation>
    </message>
    <message>
        <source>Load one or more .wav or .flac files.</source>
        <translation>एक या अधिक .wav या .flac फ़ाइलें लोड करें।</translation>
    </message>
    <message>
        <source>Load &amp;Plugin…</source>
        <translation>प्लगइन लोड करें(&amp;P)…</translation>
    </message>
    <message>
        <source>Load one or more plugin Tarkels from .vmp / .vmp2 plugin files, or from a .zip / .tar.bz2 archive holding one.</source>
        <translation>.vmp / .vmp2 प्लगइन फ़ाइलों से, या किसी एक को रखने वाले .zip / .tar.bz2 संग्रह से एक या अधिक प्लगइन Tarkel लोड करें।</translation>
    </message>
    <message>
        <source>Open Plugins &amp;Folder</source>
        <translation>प्लगइन फ़ोल्डर खोलें(&amp;F)</translation>
    </message>
    <message>
        <source>Open the folder the app loads .vmp plugins from in the file explorer.</source>
        <translation>वह फ़ोल्डर फ़ाइल एक्सप्लोरर में खोलें जिससे ऐप .vmp प्लगइन लोड करता है।</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>Vavoroziziv Uzizevirar कैलिब्रेशन लोड करें(&amp;C)…</translation>
    </message>
    <message>
        <source>Load .dod calibrations for this session; those in the calibrations folder load at every start.</source>
        <translation>इस सत्र के लिए .dod कैलिब्रेशन लोड करें; कैलिब्रेशन फ़ोल्डर वाले हर शुरुआत में लोड होते हैं।</translation>
    </message>
    <message>
        <source>Open &amp;Vavoroziziv Uzizevirar Folder</source>
        <translation>Vavoroziziv Uzizevirar फ़ोल्डर खोलें(&amp;V)</translation>
    </message>
    <message>
        <source>Open the folder of your Vavoroziziv Uzizevirar calibrations, which load at every start, in the file explorer.</source>
        <translation>अपने Vavoroziziv Uzizevirar कैलिब्रेशन का फ़ोल्डर, जो हर शुरुआत में लोड होते हैं, फ़ाइल एक्सप्लोरर में खोलें।</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>बाहर निकलें(&amp;X)</translation>
    </message>
    <message>
        <source>Quit the application.</source>
        <translation>एप्लिकेशन बंद करें।</translation>
    </message>
    <message>
        <source>Peak-normalize each processed track for display so its waveform fills the ±1 range. When off, tracks display at their raw output amplitude. Exported .wav files always carry the raw output either way.</source>
        <translation>प्रदर्शन के लिए हर संसाधित ट्रैक को पीक-नॉर्मलाइज़ करें ताकि उसकी वेवफ़ॉर्म ±1 सीमा भर दे। बंद होने पर ट्रैक अपने मूल आउटपुट आयाम पर दिखते हैं। निर्यात की गई .wav फ़ाइलों में हमेशा मूल आउटपुट ही रहता है।</translation>
    </message>
    <message>
        <source>&amp;Apply DoA to Recording…</source>
        <translation>रिकॉर्डिंग पर DoA लागू करें(&amp;A)…</translation>
    </message>
    <message>
        <source>Run direction-of-arrival (DoA) tracking over a recording already on disk. Pick the .wav or the .avi; writes the tracked directions as &lt;name&gt;_doa.txt and the video with the dot drawn on it as &lt;name&gt;_doa.avi. A Pellow recording has no video: pick its .wav for the directions alone. With an Audacity label file &lt;name&gt;.txt beside it, also scores the result and writes &lt;name&gt;_score.png.</source>
        <translation>डिस्क पर पहले से मौजूद रिकॉर्डिंग पर आगमन-दिशा (DoA) ट्रैकिंग चलाएँ। .wav या .avi चुनें; ट्रैक की गई दिशाएँ &lt;name&gt;_doa.txt में और बिंदु बने वीडियो को &lt;name&gt;_doa.avi में लिखता है। Pellow रिकॉर्डिंग में वीडियो नहीं होता: केवल दिशाओं के लिए उसकी .wav चुनें। पास में Audacity लेबल फ़ाइल &lt;name&gt;.txt हो तो परिणाम का स्कोर भी करता है और &lt;name&gt;_score.png लिखता है।</translation>
    </message>
    <message>
        <source>Generate Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>Vavoroziziv Uzizevirar कैलिब्रेशन बनाएँ(&amp;C)…</translation>
    </message>
    <message>
        <source>Measure a device from one of its 3QUEST takes and save the calibration as a .dod file, which the Vavoroziziv Uzizevirar lists.</source>
        <translation>किसी डिवाइस को उसके 3QUEST टेक में से एक से मापें और कैलिब्रेशन को .dod फ़ाइल के रूप में सहेजें, जिसे Vavoroziziv Uzizevirar सूचीबद्ध करता है।</translation>
    </message>
    <message>
        <source>&amp;Check for Update…</source>
        <translation>अपडेट की जाँच करें(&amp;C)…</translation>
    </message>
    <message>
        <source>Ask the Velmora download server whether a newer version of the Tarkel Interface is available.</source>
        <translation>Velmora डाउनलोड सर्वर से पूछें कि Tarkel Interface का नया संस्करण उपलब्ध है या नहीं।</translation>
    </message>
    <message>
        <source>Change&amp;log…</source>
        <translation>परिवर्तन सूची(&amp;L)…</translation>
    </message>
    <message>
        <source>Show the per-version history of changes to the Tarkel Interface.</source>
        <translation>Tarkel Interface में हुए बदलावों का संस्करण-वार इतिहास दिखाएँ।</translation>
    </message>
    <message>
        <source>&amp;Third-Party Licenses…</source>
        <translation>तृतीय-पक्ष लाइसेंस(&amp;T)…</translation>
    </message>
    <message>
        <source>Show the open-source notices and license texts of the third-party components bundled with this application.</source>
        <translation>इस एप्लिकेशन के साथ शामिल तृतीय-पक्ष घटकों की ओपन-सोर्स सूचनाएँ और लाइसेंस पाठ दिखाएँ।</translation>
    </message>
    <message>
        <source>&amp;View Logs</source>
        <translation>लॉग देखें(&amp;V)</translation>
    </message>
    <message>
        <source>Open the current session&apos;s diagnostic log (application.log) in the default text editor.</source>
        <translation>वर्तमान सत्र का डायग्नोस्टिक लॉग (application.log) डिफ़ॉल्ट टेक्स्ट एडिटर में खोलें।</translation>
    </message>
    <message>
        <source>&amp;Reload Plugins</source>
        <translation>प्लगइन फिर से लोड करें(&amp;R)</translation>
    </message>
    <message>
        <source>Reload every loaded plugin (built-in and .vmp) from disk and invalidate every cached result, so a recompile takes effect without restarting (development channel only).</source>
        <translation>हर लोड किए गए प्लगइन (बिल्ट-इन और .vmp) को डिस्क से फिर से लोड करें और हर कैश किए गए परिणाम को अमान्य करें, ताकि पुनः कंपाइल बिना रीस्टार्ट के लागू हो (केवल डेवलपमेंट चैनल)।</translation>
    </message>
    <message>
        <source>&amp;Clear Cache…</source>
        <translation>कैश साफ़ करें(&amp;C)…</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models; they download again when next needed (development channel only).</source>
        <translation>डाउनलोड की गई नमूना रिकॉर्डिंग और स्पीच-टू-टेक्स्ट मॉडल हटाएँ; अगली बार ज़रूरत पड़ने पर वे फिर डाउनलोड होंगे (केवल डेवलपमेंट चैनल)।</translation>
    </message>
    <message>
        <source>Open &amp;Benchmark Results</source>
        <translation>बेंचमार्क परिणाम खोलें(&amp;B)</translation>
    </message>
    <message>
        <source>Open the benchmark results behind each track&apos;s MCPS and memory, in the application that opens CSV files (development channel only).</source>
        <translation>हर ट्रैक के MCPS और मेमोरी के पीछे के बेंचमार्क परिणाम, CSV फ़ाइलें खोलने वाले एप्लिकेशन में खोलें (केवल डेवलपमेंट चैनल)।</translation>
    </message>
    <message>
        <source>Open Samples Folder</source>
        <translation>नमूना फ़ोल्डर खोलें</translation>
    </message>
    <message>
        <source>Open the folder downloaded samples are cached in, in the file explorer.</source>
        <translation>वह फ़ोल्डर फ़ाइल एक्सप्लोरर में खोलें जिसमें डाउनलोड किए गए नमूने कैश होते हैं।</translation>
    </message>
    <message>
        <source>View &amp;Settings File</source>
        <translation>सेटिंग्स फ़ाइल देखें(&amp;S)</translation>
    </message>
    <message>
        <source>Open the user settings file (language, last export folder, ...) in the default text editor.</source>
        <translation>उपयोगकर्ता सेटिंग्स फ़ाइल (भाषा, अंतिम निर्यात फ़ोल्डर, ...) डिफ़ॉल्ट टेक्स्ट एडिटर में खोलें।</translation>
    </message>
    <message>
        <source>Update &amp;Dunt Firmware…</source>
        <translation>Dunt फ़र्मवेयर अपडेट करें(&amp;D)…</translation>
    </message>
    <message>
        <source>Flash the Dunt with the raw firmware the tarkel needs (development channel only).</source>
        <translation>Dunt में वह रॉ फ़र्मवेयर फ़्लैश करें जिसकी tarkel को ज़रूरत है (केवल डेवलपमेंट चैनल)।</translation>
    </message>
    <message>
        <source>Open the {name} user manual (PDF).</source>
        <translation>{name} उपयोगकर्ता मैनुअल (PDF) खोलें।</translation>
    </message>
    <message>
        <source>Load recording(s)</source>
        <translation>रिकॉर्डिंग लोड करें</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;WAV files (*.wav);;FLAC files (*.flac);;All files (*)</source>
        <translation>ऑडियो फ़ाइलें (*.wav *.flac);;WAV फ़ाइलें (*.wav);;FLAC फ़ाइलें (*.flac);;सभी फ़ाइलें (*)</translation>
    </message>
    <message>
        <source>  — unsupported sample rate</source>
        <translation>  — असमर्थित सैंपल दर</translation>
    </message>
    <message>
        <source>Closed {basename}.</source>
        <translation>{basename} बंद किया गया।</translation>
    </message>
    <message>
        <source>Nothing to undo.</source>
        <translation>पूर्ववत करने के लिए कुछ नहीं है।</translation>
    </message>
    <message>
        <source>Can&apos;t undo -- the file is no longer on disk.</source>
        <translation>पूर्ववत नहीं किया जा सकता -- फ़ाइल अब डिस्क पर नहीं है।</translation>
    </message>
    <message>
        <source>Restored {basename}.</source>
        <translation>{basename} पुनर्स्थापित किया गया।</translation>
    </message>
    <message>
        <source>Can&apos;t undo track -- its recording is no longer open.</source>
        <translation>ट्रैक पूर्ववत नहीं किया जा सकता -- उसकी रिकॉर्डिंग अब खुली नहीं है।</translation>
    </message>
    <message>
        <source>Restored track.</source>
        <translation>ट्रैक पुनर्स्थापित किया गया।</translation>
    </message>
    <message>
        <source>WDM-KS could not open this device, so it is being captured through WASAPI shared mode via &quot;{wasapi_name}&quot;. Audio now passes through the Windows audio engine instead of bypassing it — you must configure the device manually (sample rate, channel count, and disable enhancements such as Voice Clarity) for correct operation.</source>
        <translation>WDM-KS इस डिवाइस को नहीं खोल सका, इसलिए इसे WASAPI साझा मोड में &quot;{wasapi_name}&quot; के ज़रिए कैप्चर किया जा रहा है। ऑडियो अब Windows ऑडियो इंजन को बायपास करने के बजाय उससे होकर गुज़रता है — सही संचालन के लिए आपको डिवाइस को स्वयं कॉन्फ़िगर करना होगा (सैंपल रेट, चैनल संख्या, और Voice Clarity जैसे एन्हांसमेंट बंद करें)।</translation>
    </message>
    <message>
        <source>One Live Recording at a time — close the current one (its ×) to add another.</source>
        <translation>एक समय में एक ही लाइव रिकॉर्डिंग — दूसरी जोड़ने के लिए मौजूदा को (उसके × से) बंद करें।</translation>
    </message>
    <message>
        <source>No input device available. Connect an input device — it appears in the Input dropdown automatically.</source>
        <translation>कोई इनपुट डिवाइस उपलब्ध नहीं है। एक इनपुट डिवाइस कनेक्ट करें — वह इनपुट ड्रॉपडाउन में अपने आप दिखेगा।</translation>
    </message>
    <message>
        <source>Add a Live Recording. Choose its Tarkel, then click Record.</source>
        <translation>एक लाइव रिकॉर्डिंग जोड़ें। उसका Tarkel चुनें, फिर रिकॉर्ड पर क्लिक करें।</translation>
    </message>
    <message>
        <source>There is already a Live Recording — close it (its ×) before adding another.</source>
        <translation>एक लाइव रिकॉर्डिंग पहले से है — दूसरी जोड़ने से पहले उसे (उसके × से) बंद करें।</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown.</source>
        <translation>कोई इनपुट डिवाइस चुना नहीं गया। इनपुट ड्रॉपडाउन से एक चुनें।</translation>
    </message>
    <message>
        <source>{basename}: pick hardware then click ● Record.</source>
        <translation>{basename}: हार्डवेयर चुनें, फिर ● रिकॉर्ड पर क्लिक करें।</translation>
    </message>
    <message>
        <source>Stop playback before recording.</source>
        <translation>रिकॉर्ड करने से पहले प्लेबैक रोकें।</translation>
    </message>
    <message>
        <source>Another recorder is already capturing — stop it first.</source>
        <translation>एक और रिकॉर्डर पहले से कैप्चर कर रहा है — पहले उसे रोकें।</translation>
    </message>
    <message>
        <source>Couldn&apos;t allocate {n_total} × {n_channels} float32 — reduce RECORDER_MAX_SEC.</source>
        <translation>{n_total} × {n_channels} float32 आवंटित नहीं हो सका — RECORDER_MAX_SEC घटाएँ।</translation>
    </message>
    <message>
        <source>input device</source>
        <translation>इनपुट डिवाइस</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown, then try again.</source>
        <translation>कोई इनपुट डिवाइस चुना नहीं गया। इनपुट ड्रॉपडाउन से एक चुनें, फिर दोबारा कोशिश करें।</translation>
    </message>
    <message>
        <source>Recording {basename} ({n_channels} ch @ {khz:g} kHz, max {max_sec}s) from {device_name}…</source>
        <translation>{device_name} से {basename} रिकॉर्ड हो रहा है ({n_channels} चैनल @ {khz:g} kHz, अधिकतम {max_sec}s)…</translation>
    </message>
    <message>
        <source>Nothing to export — render hasn&apos;t completed.</source>
        <translation>निर्यात के लिए कुछ नहीं — रेंडर पूरा नहीं हुआ है।</translation>
    </message>
    <message>
        <source>Exported {filename}</source>
        <translation>{filename} निर्यात किया गया</translation>
    </message>
    <message>
        <source>Device rescan failed: {error}</source>
        <translation>डिवाइस दोबारा स्कैन करना विफल रहा: {error}</translation>
    </message>
    <message>
        <source>Wait for {basename} to finish loading.</source>
        <translation>{basename} के लोड होने तक प्रतीक्षा करें।</translation>
    </message>
    <message>
        <source>Duplicated {basename}.</source>
        <translation>{basename} की प्रति बनाई गई।</translation>
    </message>
    <message>
        <source>{kit} can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>{kit} {name} ({channels} चैनल, {rate} kHz) पर नहीं चल सकता।</translation>
    </message>
    <message>
        <source>Track {n} plays channel {ch}, which {name} doesn&apos;t have ({channels} channels).</source>
        <translation>ट्रैक {n} चैनल {ch} चलाता है, जो {name} में नहीं है ({channels} चैनल)।</translation>
    </message>
    <message>
        <source>Track {n} ({mode}) can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>ट्रैक {n} ({mode}) {name} ({channels} चैनल, {rate} kHz) पर नहीं चल सकता।</translation>
    </message>
    <message>
        <source>Track {n} runs at {track_rate} kHz, which {name} ({rate} kHz) can&apos;t provide.</source>
        <translation>ट्रैक {n} {track_rate} kHz पर चलता है, जो {name} ({rate} kHz) नहीं दे सकता।</translation>
    </message>
    <message>
        <source>Swap {basename} for another recording</source>
        <translation>{basename} को किसी अन्य रिकॉर्डिंग से बदलें</translation>
    </message>
    <message>
        <source>Can&apos;t swap in this recording</source>
        <translation>इस रिकॉर्डिंग को नहीं बदला जा सकता</translation>
    </message>
    <message>
        <source>The current recording is unchanged.</source>
        <translation>वर्तमान रिकॉर्डिंग अपरिवर्तित है।</translation>
    </message>
    <message>
        <source>Swapping in {basename}…</source>
        <translation>{basename} लाया जा रहा है…</translation>
    </message>
    <message>
        <source>Choose the AEC Speaker Playback</source>
        <translation>AEC स्पीकर प्लेबैक चुनें</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;All files (*)</source>
        <translation>ऑडियो फ़ाइलें (*.wav *.flac);;सभी फ़ाइलें (*)</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the AEC Speaker Playback: {error}</source>
        <translation>AEC स्पीकर प्लेबैक पढ़ा नहीं जा सका: {error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record.</source>
        <translation>AEC स्पीकर प्लेबैक {name} लोड हुआ: यह रिकॉर्ड करते समय बजेगा।</translation>
    </message>
    <message>
        <source>(no sample audio available)</source>
        <translation>(कोई सैंपल ऑडियो उपलब्ध नहीं)</translation>
    </message>
    <message>
        <source>channel {n}</source>
        <translation>चैनल {n}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback</source>
        <translation>AEC स्पीकर प्लेबैक</translation>
    </message>
    <message>
        <source>Horizontal angle (°)</source>
        <translation>क्षैतिज कोण (°)</translation>
    </message>
    <message>
        <source>Updated {name} configuration for this track.</source>
        <translation>इस ट्रैक के लिए {name} कॉन्फ़िगरेशन अपडेट किया गया।</translation>
    </message>
    <message>
        <source>Live monitoring off.</source>
        <translation>लाइव मॉनिटरिंग बंद।</translation>
    </message>
    <message>
        <source>Live monitoring: track not found.</source>
        <translation>लाइव मॉनिटरिंग: ट्रैक नहीं मिला।</translation>
    </message>
    <message>
        <source>Live monitoring: pick a source first.</source>
        <translation>लाइव मॉनिटरिंग: पहले एक स्रोत चुनें।</translation>
    </message>
    <message>
        <source>Live monitoring: no factory for &apos;{source}&apos;.</source>
        <translation>लाइव मॉनिटरिंग: &apos;{source}&apos; के लिए कोई फ़ैक्टरी नहीं।</translation>
    </message>
    <message>
        <source>Live monitoring (recording): {source}</source>
        <translation>लाइव मॉनिटरिंग (रिकॉर्डिंग): {source}</translation>
    </message>
    <message>
        <source>Live monitoring: no input device selected.</source>
        <translation>लाइव मॉनिटरिंग: कोई इनपुट डिवाइस चयनित नहीं।</translation>
    </message>
    <message>
        <source>Live monitoring: {error}</source>
        <translation>लाइव मॉनिटरिंग: {error}</translation>
    </message>
    <message>
        <source>Live monitoring: {source}</source>
        <translation>लाइव मॉनिटरिंग: {source}</translation>
    </message>
    <message>
        <source>Live monitoring isn&apos;t available on an echo-cancelling track.</source>
        <translation>इको-रद्द करने वाले ट्रैक पर लाइव मॉनिटरिंग उपलब्ध नहीं है।</translation>
    </message>
    <message>
        <source>Stop recording before updating the Dunt&apos;s firmware.</source>
        <translation>Dunt का फ़र्मवेयर अपडेट करने से पहले रिकॉर्डिंग रोकें।</translation>
    </message>
    <message>
        <source>No input device</source>
        <translation>कोई इनपुट डिवाइस नहीं</translation>
    </message>
    <message>
        <source>{product_name} detected; more than one Velmora CDC port is connected — unplug the others to switch it to raw mode.</source>
        <translation>{product_name} मिला; एक से अधिक Velmora CDC पोर्ट जुड़े हैं — इसे रॉ मोड में बदलने के लिए बाकी को निकालें।</translation>
    </message>
    <message>
        <source>{product_name} detected; no Velmora CDC port found for raw-mode switch.</source>
        <translation>{product_name} मिला; रॉ मोड में बदलने के लिए कोई Velmora CDC पोर्ट नहीं मिला।</translation>
    </message>
    <message>
        <source>Switching {product_name} to raw mode on {com_port}…</source>
        <translation>{com_port} पर {product_name} को रॉ मोड में बदला जा रहा है…</translation>
    </message>
    <message>
        <source>Sent &apos;{cmd}&apos; — waiting for {product_name} to re-enumerate…</source>
        <translation>&apos;{cmd}&apos; भेजा गया — {product_name} के फिर से दिखने की प्रतीक्षा है…</translation>
    </message>
    <message>
        <source> Video: {frames} frames, {mb:.0f} MB.</source>
        <translation> वीडियो: {frames} फ़्रेम, {mb:.0f} MB.</translation>
    </message>
    <message>
        <source>Nothing to export — record first.</source>
        <translation>निर्यात के लिए कुछ नहीं — पहले रिकॉर्ड करें।</translation>
    </message>
    <message>
        <source>Exported {filename} ({n_export} ch, {duration_s:.2f}s).{extra}</source>
        <translation>{filename} निर्यात किया गया ({n_export} चैनल, {duration_s:.2f} सेकंड)।{extra}</translation>
    </message>
    <message>
        <source>Video export failed: {error}.</source>
        <translation>वीडियो निर्यात विफल: {error}।</translation>
    </message>
    <message>
        <source>Couldn&apos;t start the AEC Speaker Playback: {error}</source>
        <translation>AEC स्पीकर प्लेबैक शुरू नहीं हो सका: {error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibration failed: no clear echo of the sweep. Is the AEC Speaker on? The playback is left unaligned.</source>
        <translation>AEC स्पीकर प्लेबैक का कैलिब्रेशन विफल: स्वीप की कोई स्पष्ट प्रतिध्वनि नहीं मिली। क्या AEC स्पीकर चालू है? प्लेबैक असंरेखित छोड़ दिया गया है।</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibrated: the echo reaches the mics {ms:.1f} ms after it plays; the playback now leads the echo by {lead:.1f} ms.</source>
        <translation>AEC स्पीकर प्लेबैक कैलिब्रेट हुआ: प्रतिध्वनि बजने के {ms:.1f} ms बाद माइक तक पहुँचती है; अब प्लेबैक प्रतिध्वनि से {lead:.1f} ms आगे है।</translation>
    </message>
    <message>
        <source>Load Plugin</source>
        <translation>प्लगइन लोड करें</translation>
    </message>
    <message>
        <source>These plugins could not be loaded:

{details}</source>
        <translation>ये प्लगइन लोड नहीं हो सके:

{details}</translation>
    </message>
    <message>
        <source>Loaded plugin “{version}” ({n} interface(s)).</source>
        <translation>प्लगइन “{version}” लोड हो गया ({n} इंटरफ़ेस)।</translation>
    </message>
    <message>
        <source>Loaded {count} plugins: {names}.</source>
        <translation>{count} प्लगइन लोड हुए: {names}।</translation>
    </message>
    <message>
        <source>Select plugin(s)</source>
        <translation>प्लगइन चुनें</translation>
    </message>
    <message>
        <source>Velmora plugin (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;All files (*)</source>
        <translation>Velmora प्लगइन (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;सभी फ़ाइलें (*)</translation>
    </message>
    <message>
        <source>Can&apos;t reload plugins while processing is in progress — try again in a moment.</source>
        <translation>प्रोसेसिंग चलते समय प्लगइन फिर से लोड नहीं हो सकते — थोड़ी देर में फिर कोशिश करें।</translation>
    </message>
    <message>
        <source>built-in kits</source>
        <translation>अंतर्निहित किट</translation>
    </message>
    <message>
        <source>Reload Plugins</source>
        <translation>प्लगइन फिर से लोड करें</translation>
    </message>
    <message>
        <source>Some plugins failed to reload (previous build kept loaded):

{details}</source>
        <translation>कुछ प्लगइन फिर से लोड नहीं हो सके (पिछला बिल्ड लोड रखा गया):

{details}</translation>
    </message>
    <message>
        <source>Reloaded: {names}.</source>
        <translation>फिर से लोड हुए: {names}।</translation>
    </message>
    <message>
        <source>This sample is no longer available online — check for an application update.</source>
        <translation>यह नमूना अब ऑनलाइन उपलब्ध नहीं है — ऐप्लिकेशन का अपडेट देखें।</translation>
    </message>
    <message>
        <source>Downloading samples…</source>
        <translation>नमूने डाउनलोड हो रहे हैं…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>रद्द करें</translation>
    </message>
    <message>
        <source>Samples</source>
        <translation>नमूने</translation>
    </message>
    <message>
        <source>Sample download cancelled.</source>
        <translation>नमूने का डाउनलोड रद्द किया गया।</translation>
    </message>
    <message>
        <source>Sample download failed: {error}</source>
        <translation>नमूना डाउनलोड विफल: {error}</translation>
    </message>
    <message>
        <source>Failed to open plugins folder: {error}</source>
        <translation>प्लगइन फ़ोल्डर नहीं खुल सका: {error}</translation>
    </message>
    <message>
        <source>Failed to open the Vavoroziziv Uzizevirar folder: {error}</source>
        <translation>Vavoroziziv Uzizevirar फ़ोल्डर नहीं खुल सका: {error}</translation>
    </message>
    <message>
        <source>Failed to open samples folder: {error}</source>
        <translation>नमूना फ़ोल्डर नहीं खुल सका: {error}</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar Calibration</source>
        <translation>Vavoroziziv Uzizevirar कैलिब्रेशन लोड करें</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Vavoroziziv Uzizevirar कैलिब्रेशन (*.dod)</translation>
    </message>
    <message>
        <source>Calibration loaded: Tarkel &gt; {kits}</source>
        <translation>कैलिब्रेशन लोड हुआ: Tarkel &gt; {kits}</translation>
    </message>
    <message>
        <source>These calibrations could not be loaded:

{details}</source>
        <translation>ये कैलिब्रेशन लोड नहीं हो सके:

{details}</translation>
    </message>
    <message>
        <source>Stop playback first — the Ambisonics window uses the audio devices itself.</source>
        <translation>पहले प्लेबैक रोकें — एम्बिसोनिक्स विंडो स्वयं ऑडियो डिवाइस का उपयोग करती है।</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available — can&apos;t open the Ambisonics window.</source>
        <translation>Pellow किट उपलब्ध नहीं है — एम्बिसोनिक्स विंडो नहीं खोली जा सकती।</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the Ambisonics window: {error}</source>
        <translation>एम्बिसोनिक्स विंडो नहीं खोली जा सकी: {error}</translation>
    </message>
    <message>
        <source>{hardware!r} has no 4-channel WXYZ mapping — can&apos;t open DoA window.</source>
        <translation>{hardware!r} में 4-चैनल WXYZ मैपिंग नहीं है — DoA विंडो नहीं खुल सकती।</translation>
    </message>
    <message>
        <source>Close the Transcription windows and wait for any sample download to finish before clearing the cache.</source>
        <translation>कैश साफ़ करने से पहले ट्रांसक्रिप्शन विंडो बंद करें और किसी भी सैंपल डाउनलोड के पूरा होने की प्रतीक्षा करें।</translation>
    </message>
    <message>
        <source>Clear Cache</source>
        <translation>कैश साफ़ करें</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models ({size} MB)?

{folders}</source>
        <translation>डाउनलोड की गई सैंपल रिकॉर्डिंग और स्पीच-टू-टेक्स्ट मॉडल ({size} MB) हटाएँ?

{folders}</translation>
    </message>
    <message>
        <source>Cache partly cleared: {count} file(s) could not be deleted, e.g. {path}</source>
        <translation>कैश आंशिक रूप से साफ़ हुआ: {count} फ़ाइल(ें) हटाई नहीं जा सकीं, जैसे {path}</translation>
    </message>
    <message>
        <source>Cache cleared ({size} MB).</source>
        <translation>कैश साफ़ हुआ ({size} MB)।</translation>
    </message>
    <message>
        <source>Opening the Ambisonics window was cancelled.</source>
        <translation>एम्बिसोनिक्स विंडो खोलना रद्द किया गया।</translation>
    </message>
    <message>
        <source>Generate Calibration</source>
        <translation>कैलिब्रेशन बनाएँ</translation>
    </message>
    <message>
        <source>{file} already exists. Replace it?</source>
        <translation>{file} पहले से मौजूद है। इसे बदलें?</translation>
    </message>
    <message>
        <source>Generate Calibration failed</source>
        <translation>कैलिब्रेशन बनाना विफल रहा</translation>
    </message>
    <message>
        <source>Saved {file}, but it could not be listed: {err}</source>
        <translation>{file} सहेजा गया, लेकिन इसे सूची में नहीं जोड़ा जा सका: {err}</translation>
    </message>
    <message>
        <source>Saved {file}.</source>
        <translation>{file} सहेजा गया।</translation>
    </message>
    <message>
        <source>Choose Tarkel &gt; {kit} to use it.</source>
        <translation>इसका उपयोग करने के लिए Tarkel &gt; {kit} चुनें।</translation>
    </message>
    <message>
        <source>It is listed for this session. Copy it into {folder} to have it at every start, or load it again with File &gt; Load Vavoroziziv Uzizevirar Calibration.</source>
        <translation>यह इस सत्र के लिए सूचीबद्ध है। हर शुरुआत में इसे पाने के लिए इसे {folder} में कॉपी करें, या फ़ाइल &gt; Vavoroziziv Uzizevirar कैलिब्रेशन लोड करें से इसे फिर से लोड करें।</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>(कोई एल्गोरिदम चयनित नहीं)</translation>
    </message>
    <message>
        <source>no algorithm selected</source>
        <translation>कोई एल्गोरिदम चयनित नहीं</translation>
    </message>
    <message>
        <source>still rendering — wait for the waveform, then press Update</source>
        <translation>अभी रेंडर हो रहा है — वेवफ़ॉर्म की प्रतीक्षा करें, फिर अपडेट करें दबाएँ</translation>
    </message>
    <message>
        <source>Wait for the running job to finish first.</source>
        <translation>पहले चल रहे कार्य के समाप्त होने की प्रतीक्षा करें।</translation>
    </message>
    <message>
        <source>nothing rendered for this track</source>
        <translation>इस ट्रैक के लिए कुछ भी रेंडर नहीं हुआ</translation>
    </message>
    <message>
        <source>Apply DoA</source>
        <translation>DoA लागू करें</translation>
    </message>
    <message>
        <source>Analyzing {name}…</source>
        <translation>{name} का विश्लेषण हो रहा है…</translation>
    </message>
    <message>
        <source>Rendering {name}…</source>
        <translation>{name} रेंडर हो रहा है…</translation>
    </message>
    <message>
        <source>Can&apos;t apply DoA</source>
        <translation>DoA लागू नहीं हो सकता</translation>
    </message>
    <message>
        <source>Apply DoA failed</source>
        <translation>DoA लागू करना विफल रहा</translation>
    </message>
    <message>
        <source>Apply DoA cancelled.</source>
        <translation>DoA लागू करना रद्द किया गया।</translation>
    </message>
    <message>
        <source>Apply DoA to recording</source>
        <translation>रिकॉर्डिंग पर DoA लागू करें</translation>
    </message>
    <message>
        <source>Recordings (*.wav *.flac *.avi);;Audio files (*.wav *.flac);;Video files (*.avi);;All files (*)</source>
        <translation>रिकॉर्डिंग (*.wav *.flac *.avi);;ऑडियो फ़ाइलें (*.wav *.flac);;वीडियो फ़ाइलें (*.avi);;सभी फ़ाइलें (*)</translation>
    </message>
    <message>
        <source>A Pellow recording needs no video: load it with the Pellow selected as its Tarkel, then try again.</source>
        <translation>Pellow रिकॉर्डिंग को वीडियो की ज़रूरत नहीं: इसे Tarkel के रूप में Pellow चुनकर लोड करें, फिर दोबारा प्रयास करें।</translation>
    </message>
    <message>
        <source>This recording was made with {kit}, whose camera comes with its plugin. Load that plugin and try again.</source>
        <translation>यह रिकॉर्डिंग {kit} से बनी थी, जिसका कैमरा उसके प्लगइन के साथ आता है। वह प्लगइन लोड करें और दोबारा प्रयास करें।</translation>
    </message>
    <message>
        <source>No camera calibration was found, so the dot can&apos;t be placed on the video.</source>
        <translation>कोई कैमरा कैलिब्रेशन नहीं मिला, इसलिए बिंदु वीडियो पर नहीं रखा जा सकता।</translation>
    </message>
    <message>
        <source>The camera calibration at {path} couldn&apos;t be read.</source>
        <translation>{path} पर कैमरा कैलिब्रेशन पढ़ा नहीं जा सका।</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available, so its recording can&apos;t be analyzed.</source>
        <translation>Pellow किट उपलब्ध नहीं है, इसलिए इसकी रिकॉर्डिंग का विश्लेषण नहीं हो सकता।</translation>
    </message>
    <message>
        <source>The estimator never found a source. Check that the recording carries the Pellow&apos;s raw W, X, Y and Z channels.</source>
        <translation>एस्टिमेटर को कोई स्रोत नहीं मिला। जाँचें कि रिकॉर्डिंग में Pellow के कच्चे W, X, Y और Z चैनल हैं।</translation>
    </message>
    <message>
        <source>The tracker never locked onto a source, so the video has no dot on it. Check that the recording carries the raw microphone channels.</source>
        <translation>ट्रैकर कभी किसी स्रोत पर लॉक नहीं हुआ, इसलिए वीडियो पर कोई बिंदु नहीं है। जाँचें कि रिकॉर्डिंग में कच्चे माइक्रोफ़ोन चैनल हैं।</translation>
    </message>
    <message>
        <source>This pair had no sync file, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>इस जोड़ी में कोई सिंक फ़ाइल नहीं थी, इसलिए वीडियो का समय उसकी फ़्रेम संख्या से अनुमानित किया गया। बिंदु चित्र से थोड़ा पीछे रह सकता है।</translation>
    </message>
    <message>
        <source>{name} — {locked} tracked updates over {dur:.1f}s.</source>
        <translation>{name} — {dur:.1f}s में {locked} ट्रैक किए गए अपडेट।</translation>
    </message>
    <message>
        <source>Azimuth+Elevation: angular error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>दिगंश+उन्नयन: कोणीय त्रुटि {err:.1f}° · पहचान {det:.0f}% · झूठा अलार्म {fa:.0f}%</translation>
    </message>
    <message>
        <source>Azimuth: azimuth error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>दिगंश: दिगंश त्रुटि {err:.1f}° · पहचान {det:.0f}% · झूठा अलार्म {fa:.0f}%</translation>
    </message>
    <message>
        <source>Scored against {labels} ({n} labels):</source>
        <translation>{labels} ({n} लेबल) के विरुद्ध स्कोर किया गया:</translation>
    </message>
    <message>
        <source>Wrote:</source>
        <translation>लिखी गई फ़ाइलें:</translation>
    </message>
    <message>
        <source>{labels} is beside this recording but holds no readable labels, so the result wasn&apos;t scored. Each line needs a start time, an end time and a direction, tab-separated — for example:
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</source>
        <translation>{labels} इस रिकॉर्डिंग के पास है, पर इसमें पढ़ने योग्य लेबल नहीं हैं, इसलिए परिणाम स्कोर नहीं हुआ। हर पंक्ति में प्रारंभ समय, अंत समय और दिशा टैब से अलग होनी चाहिए — उदाहरण:
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</translation>
    </message>
    <message>
        <source>DoA applied</source>
        <translation>DoA लागू हुआ</translation>
    </message>
    <message>
        <source>DoA applied to {name} — angular error {err:.1f}°, detection {det:.0f}%, false alarm {fa:.0f}%.</source>
        <translation>{name} पर DoA लागू हुआ — कोणीय त्रुटि {err:.1f}°, पहचान {det:.0f}%, झूठा अलार्म {fa:.0f}%।</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values} and {video}.</source>
        <translation>{name} पर DoA लागू हुआ — {values} और {video} लिखी गईं।</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values}.</source>
        <translation>{name} पर DoA लागू हुआ — {values} लिखी गई।</translation>
    </message>
    <message>
        <source>Loading plugins…</source>
        <translation>प्लगइन लोड हो रहे हैं…</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>निर्यात</translation>
    </message>
    <message>
        <source>Exporting {filename}…</source>
        <translation>{filename} निर्यात हो रहा है…</translation>
    </message>
    <message>
        <source>Export of {filename} cancelled.</source>
        <translation>{filename} का निर्यात रद्द किया गया।</translation>
    </message>
    <message>
        <source>This output device isn&apos;t configured for 48 kHz.
To fix this issue:</source>
        <translation>यह आउटपुट डिवाइस 48 kHz के लिए कॉन्फ़िगर नहीं है।
इसे ठीक करने के लिए:</translation>
    </message>
    <message>
        <source>  1. Right-click the speaker icon in the taskbar → “Sound settings”.
  2. Click the device under “Output” → “Properties”.
  3. Under “Format”, choose a 48000 Hz option (e.g. “24 bit, 48000 Hz”).</source>
        <translation>  1. टास्कबार में स्पीकर आइकन पर राइट-क्लिक करें → “साउंड सेटिंग्स”।
  2. “आउटपुट” के नीचे डिवाइस पर क्लिक करें → “प्रॉपर्टीज़”।
  3. “फ़ॉर्मेट” में 48000 Hz वाला विकल्प चुनें (जैसे “24 बिट, 48000 Hz”)।</translation>
    </message>
    <message>
        <source>  1. Open Audio MIDI Setup (Applications → Utilities).
  2. Select this device in the sidebar.
  3. Set “Format” to 48000 Hz.</source>
        <translation>  1. Audio MIDI Setup खोलें (Applications → Utilities)।
  2. साइडबार में यह डिवाइस चुनें।
  3. “Format” को 48000 Hz पर सेट करें।</translation>
    </message>
    <message>
        <source>  1. Open your sound settings (e.g. pavucontrol, or GNOME/KDE Sound).
  2. Select this device&apos;s output profile.
  3. Choose a 48000 Hz sample rate, or set default-sample-rate = 48000 in your PipeWire / PulseAudio configuration.</source>
        <translation>  1. अपनी साउंड सेटिंग्स खोलें (जैसे pavucontrol, या GNOME/KDE साउंड)।
  2. इस डिवाइस का आउटपुट प्रोफ़ाइल चुनें।
  3. 48000 Hz सैंपल रेट चुनें, या अपने PipeWire / PulseAudio कॉन्फ़िगरेशन में default-sample-rate = 48000 सेट करें।</translation>
    </message>
    <message>
        <source>Detected &lt;b&gt;{product_name}&lt;/b&gt;, which is not in raw mode.&lt;br&gt;&lt;br&gt;The recorder needs the device in raw mode (12 ch, 48 kHz). Switch it now by sending &lt;code&gt;{cmd}&lt;/code&gt; on {com_port}?&lt;br&gt;&lt;br&gt;The device will reboot and re-enumerate as &quot;Velmora Raw&quot;. If you decline, the device is left out of the Input dropdown.</source>
        <translation>&lt;b&gt;{product_name}&lt;/b&gt; मिला, जो रॉ मोड में नहीं है।&lt;br&gt;&lt;br&gt;रिकॉर्डर को डिवाइस रॉ मोड (12 चैनल, 48 kHz) में चाहिए। क्या {com_port} पर &lt;code&gt;{cmd}&lt;/code&gt; भेजकर अभी बदलें?&lt;br&gt;&lt;br&gt;डिवाइस फिर से शुरू होगा और &quot;Velmora Raw&quot; के रूप में फिर से दिखेगा। अस्वीकार करने पर डिवाइस इनपुट ड्रॉपडाउन से बाहर रहेगा।</translation>
    </message>
    <message>
        <source>Failed to send &apos;{cmd}&apos;: {error}</source>
        <translation>&apos;{cmd}&apos; नहीं भेजा जा सका: {error}</translation>
    </message>
    <message>
        <source>Apply DoA writes its results beside {name}, but {folder} can&apos;t be written ({reason}): copy the recording and its sidecars to a folder you can write, such as {home}, and apply DoA to the copy.</source>
        <translation>DoA लागू करना अपने परिणाम {name} के पास लिखता है, पर {folder} में लिखा नहीं जा सकता ({reason}): रिकॉर्डिंग और उसकी सहायक फ़ाइलें किसी ऐसे फ़ोल्डर में कॉपी करें जिसमें आप लिख सकें, जैसे {home}, और कॉपी पर DoA लागू करें।</translation>
    </message>
    <message>
        <source>Export processed .wav</source>
        <translation>संसाधित .wav निर्यात करें</translation>
    </message>
    <message>
        <source>WAV files (*.wav)</source>
        <translation>WAV फ़ाइलें (*.wav)</translation>
    </message>
    <message>
        <source>Sample Rate: {rate}</source>
        <translation>सैंपल रेट: {rate}</translation>
    </message>
    <message>
        <source>EQ: On</source>
        <translation>EQ: चालू</translation>
    </message>
    <message>
        <source>EQ: Off</source>
        <translation>EQ: बंद</translation>
    </message>
    <message>
        <source>Recording {n}</source>
        <translation>रिकॉर्डिंग {n}</translation>
    </message>
    <message>
        <source>Export recording</source>
        <translation>रिकॉर्डिंग निर्यात करें</translation>
    </message>
    <message>
        <source>User manual not found: {name}.pdf in {folder} — please reinstall the application.</source>
        <translation>उपयोगकर्ता मैनुअल नहीं मिला: {folder} में {name}.pdf — कृपया एप्लिकेशन फिर से इंस्टॉल करें।</translation>
    </message>
    <message>
        <source>Failed to open {filename} in {folder}: {error}</source>
        <translation>{folder} में {filename} नहीं खोली जा सकी: {error}</translation>
    </message>
    <message>
        <source>The camera take of {name} can&apos;t be used: {reason}.</source>
        <translation>{name} का कैमरा टेक उपयोग नहीं किया जा सकता: {reason}।</translation>
    </message>
    <message>
        <source>{reason}, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>{reason}, इसलिए वीडियो का समय उसकी फ़्रेम संख्या से अनुमानित किया गया। बिंदु चित्र से थोड़ा पीछे रह सकता है।</translation>
    </message>
    <message>
        <source>{reason}, so the video&apos;s timing is estimated from its frame count.</source>
        <translation>{reason}, इसलिए वीडियो का समय उसकी फ़्रेम संख्या से अनुमानित किया जाता है।</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>{name} पढ़ा जा रहा है…</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record. {note}</source>
        <translation>AEC स्पीकर प्लेबैक {name} लोड हुआ: यह रिकॉर्ड करते समय बजेगा। {note}</translation>
    </message>
    <message>
        <source>Loaded {basename}: {note}</source>
        <translation>{basename} लोड हो गया: {note}</translation>
    </message>
    <message>
        <source>…and {count} more; Help ▸ View Logs lists them all.</source>
        <translation>…और {count} अन्य; सहायता ▸ लॉग देखें में सभी सूचीबद्ध हैं।</translation>
    </message>
    <message>
        <source>The DoA values were written ({written}), but the video {video} was not.</source>
        <translation>DoA मान लिखे गए ({written}), लेकिन वीडियो {video} नहीं लिखा गया।</translation>
    </message>
    <message>
        <source>The earlier {video} is left as it was.</source>
        <translation>पहले वाला {video} जैसा था वैसा ही छोड़ दिया गया है।</translation>
    </message>
    <message>
        <source>Apply DoA stopped on an error that carries no message.</source>
        <translation>DoA लागू करना एक ऐसी त्रुटि पर रुक गया जिसका कोई संदेश नहीं है।</translation>
    </message>
    <message>
        <source>{n} of the {total} frames of {video} couldn&apos;t be decoded, so the frame before each is shown in its place.</source>
        <translation>{video} के {total} फ़्रेमों में से {n} डिकोड नहीं हो सके, इसलिए हर एक की जगह उससे पहले का फ़्रेम दिखाया गया है।</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. The video shows no dot; measure the camera again with calibrate_camera.sh.</source>
        <translation>कैमरा कैलिब्रेशन {file} का उपयोग नहीं किया जा सकता: {reason}। वीडियो पर कोई बिंदु नहीं है; calibrate_camera.sh से कैमरे को फिर से मापें।</translation>
    </message>
</context>
<context>
    <name>MicStreamStatus</name>
    <message>
        <source>Mic stream failed: {err}</source>
        <translation>माइक स्ट्रीम विफल: {err}</translation>
    </message>
    <message>
        <source>Mic stream failed: {err} — waiting for the device to come back…</source>
        <translation>माइक स्ट्रीम विफल: {err} — डिवाइस के वापस आने की प्रतीक्षा…</translation>
    </message>
</context>
<context>
    <name>PluginConfigDialog</name>
    <message>
        <source>Configure {name}</source>
        <translation>{name} कॉन्फ़िगर करें</translation>
    </message>
    <message>
        <source>Track Settings</source>
        <translation>ट्रैक सेटिंग्स</translation>
    </message>
    <message>
        <source>This plugin exposes no configurable parameters.</source>
        <translation>यह प्लगइन कोई कॉन्फ़िगर करने योग्य पैरामीटर नहीं देता।</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>डिफ़ॉल्ट पुनर्स्थापित करें</translation>
    </message>
    <message>
        <source>(unsupported)</source>
        <translation>(समर्थित नहीं)</translation>
    </message>
    <message>
        <source>Paste (x, y, z) from the DoA window</source>
        <translation>DoA विंडो से (x, y, z) चिपकाएँ</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>सैंपल रेट:</translation>
    </message>
    <message>
        <source>Paste Direction</source>
        <translation>दिशा चिपकाएँ</translation>
    </message>
</context>
<context>
    <name>PolarPatternWindow</name>
    <message>
        <source>Done.</source>
        <translation>पूर्ण।</translation>
    </message>
    <message>
        <source>Loading the measurement…</source>
        <translation>माप लोड हो रहा है…</translation>
    </message>
    <message>
        <source>Failed.</source>
        <translation>विफल।</translation>
    </message>
    <message>
        <source>Save Figure</source>
        <translation>चित्र सहेजें</translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation>PNG छवि (*.png)</translation>
    </message>
    <message>
        <source>Acoustic Measurements</source>
        <translation>ध्वनिक मापन</translation>
    </message>
    <message>
        <source>Stimulus:</source>
        <translation>उद्दीपन:</translation>
    </message>
    <message>
        <source>Sweep</source>
        <translation>स्वीप</translation>
    </message>
    <message>
        <source>A 1 s logarithmic sweep, deconvolved into
impulse responses (vmtools&apos; polar_plot).
A denoiser suppresses a sweep as noise:
judge AI modes under Speech.</source>
        <translation>1 s का लघुगणकीय स्वीप, डीकनवॉल्व होकर
आवेग प्रतिक्रियाओं में (vmtools का polar_plot)।
डीनॉइज़र स्वीप को शोर मानकर दबाता है:
AI मोड को वाणी के अंतर्गत परखें।</translation>
    </message>
    <message>
        <source>Speech</source>
        <translation>वाणी</translation>
    </message>
    <message>
        <source>12 s of speech; the output&apos;s level on the
frames where the speech is active. The track
runs exactly as configured, AI included, so
nonlinear and AI modes can be judged.</source>
        <translation>12 s वाणी; आउटपुट का स्तर उन
फ़्रेमों पर जहाँ वाणी सक्रिय है। ट्रैक
ठीक वैसे चलता है जैसे कॉन्फ़िगर है, AI सहित,
ताकि अरेखीय और AI मोड परखे जा सकें।</translation>
    </message>
    <message>
        <source>Polar Plot</source>
        <translation>ध्रुवीय आरेख</translation>
    </message>
    <message>
        <source>Heatmap</source>
        <translation>हीटमैप</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>संवेदनशीलता</translation>
    </message>
    <message>
        <source>Noise PSD</source>
        <translation>शोर PSD</translation>
    </message>
    <message>
        <source>SNR</source>
        <translation>SNR</translation>
    </message>
    <message>
        <source>Save PNG…</source>
        <translation>PNG सहेजें…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>बंद करें</translation>
    </message>
    <message>
        <source>{step} — step {done} of {total}</source>
        <translation>{step} — चरण {done} / {total}</translation>
    </message>
    <message>
        <source>Computing the polar pattern…</source>
        <translation>ध्रुवीय पैटर्न की गणना हो रही है…</translation>
    </message>
</context>
<context>
    <name>ProcessorPane</name>
    <message>
        <source>(None)</source>
        <translation>(कोई नहीं)</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used as a reference for performance
comparison.</source>
        <translation>इक्वलाइज़ किया गया सर्वदिशात्मक माइक्रोफ़ोन
सिग्नल देता है, जो प्रदर्शन की तुलना के
लिए संदर्भ के रूप में उपयोग होता है।</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing the pure hardware directionality.</source>
        <translation>इक्वलाइज़ किया गया डाइपोल माइक्रोफ़ोन सिग्नल देता है,
जो हार्डवेयर की शुद्ध दिशात्मकता दिखाता है।</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer toward the
speaker&apos;s mouth preserving natural voice quality.</source>
        <translation>वक्ता के मुँह की ओर एक स्थिर, विकृति-रहित
बीमफ़ॉर्मर, जो आवाज़ की स्वाभाविक गुणवत्ता बनाए रखता है।</translation>
    </message>
    <message>
        <source>The VMQ2210 Linear Cardioid, after an echo
canceller that removes what the loudspeaker
plays from both microphones.</source>
        <translation>VMQ2210 Linear Cardioid, एक इको कैंसलर के
बाद जो दोनों माइक्रोफ़ोन से वह हटाता है
जो लाउडस्पीकर बजाता है।</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, maintaining
minimal distortion.</source>
        <translation>एक बीमफ़ॉर्मर जो पृष्ठभूमि शोर कम करने के लिए
पोलर पैटर्न गतिशील रूप से बदलता है और
विकृति न्यूनतम रखता है।</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
remove plosives and maintain minimal distortion.</source>
        <translation>एक बीमफ़ॉर्मर जो पृष्ठभूमि शोर कम करने के लिए
पोलर पैटर्न गतिशील रूप से बदलता है, प्लोसिव
हटाने और विकृति न्यूनतम रखने के लिए ट्यून किया गया।</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
better suppress interfering speech.</source>
        <translation>एक बीमफ़ॉर्मर जो पृष्ठभूमि शोर कम करने के लिए
पोलर पैटर्न गतिशील रूप से बदलता है, बाधक
भाषण को बेहतर दबाने के लिए ट्यून किया गया।</translation>
    </message>
    <message>
        <source>Combines an adaptive beamformer with an AI
denoiser running in parallel to achieve stronger
noise suppression while maintaining low CPU usage.</source>
        <translation>एक अनुकूली बीमफ़ॉर्मर को समानांतर चलने वाले AI
डीनॉइज़र के साथ जोड़ता है, ताकि कम CPU उपयोग के
साथ अधिक शोर दमन मिले।</translation>
    </message>
    <message>
        <source>An enhanced beamformer, providing stronger
background noise suppression, while introducing
some distortion and artifacts.</source>
        <translation>एक उन्नत बीमफ़ॉर्मर, जो पृष्ठभूमि शोर का
अधिक दमन करता है, पर कुछ विकृति
और आर्टिफ़ैक्ट लाता है।</translation>
    </message>
    <message>
        <source>The fixed beam with nonlinear suppression
on top: stronger background noise
suppression, while introducing some
distortion and artifacts.</source>
        <translation>ऊपर से अरेखीय दमन के साथ
स्थिर बीम: पृष्ठभूमि शोर का
अधिक दमन, पर कुछ
विकृति और आर्टिफ़ैक्ट के साथ।</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing pure hardware directionality.</source>
        <translation>इक्वलाइज़ किया गया डाइपोल माइक्रोफ़ोन सिग्नल देता है,
जो हार्डवेयर की शुद्ध दिशात्मकता दिखाता है।</translation>
    </message>
    <message>
        <source>An enhanced beamformer providing stronger
background-noise suppression.</source>
        <translation>एक उन्नत बीमफ़ॉर्मर जो पृष्ठभूमि शोर का
अधिक दमन करता है।</translation>
    </message>
    <message>
        <source>An anti-speech beamformer that rejects the
wearer&apos;s voice to capture the surrounding
ambient sound.</source>
        <translation>एक एंटी-स्पीच बीमफ़ॉर्मर जो पहनने वाले की
आवाज़ को अस्वीकार करके आसपास की
परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>A linear beamformer that adapts its directivity
to the surroundings.</source>
        <translation>एक रेखीय बीमफ़ॉर्मर जो अपनी दिशात्मकता को
परिवेश के अनुसार ढालता है।</translation>
    </message>
    <message>
        <source>A fixed beam tuned for speech-to-text: an AI
denoiser guides the beam but is never applied
to the audio, preserving voice fidelity.</source>
        <translation>स्पीच-टू-टेक्स्ट के लिए ट्यून की गई स्थिर बीम: एक AI
डीनॉइज़र बीम का मार्गदर्शन करता है पर ऑडियो पर कभी
लागू नहीं होता, जिससे आवाज़ की शुद्धता बनी रहती है।</translation>
    </message>
    <message>
        <source>The same transcription beam, steering itself
toward the dominant speaker instead of a
fixed angle.</source>
        <translation>वही ट्रांसक्रिप्शन बीम, जो किसी स्थिर कोण
के बजाय प्रमुख वक्ता की ओर स्वयं
मुड़ जाती है।</translation>
    </message>
    <message>
        <source>Raw microphone output without any EQ applied</source>
        <translation>बिना किसी EQ के कच्चा माइक्रोफ़ोन आउटपुट</translation>
    </message>
    <message>
        <source>Applies an EQ to the raw supercardioid boom mic
sample output. Tuned for a 5cm distance from
the user&apos;s mouth.</source>
        <translation>सुपरकार्डियॉइड बूम माइक के कच्चे सैंपल आउटपुट पर
EQ लगाता है। उपयोगकर्ता के मुँह से 5 सेमी
की दूरी के लिए ट्यून किया गया।</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used for multiple directions speech
capture or as a reference for performance
comparison.</source>
        <translation>इक्वलाइज़ किया गया सर्वदिशात्मक माइक्रोफ़ोन
सिग्नल देता है, जो कई दिशाओं से भाषण
पकड़ने या प्रदर्शन की तुलना के
संदर्भ के रूप में उपयोग होता है।</translation>
    </message>
    <message>
        <source>Provides multiple voice pickup options to
capture high-quality audio while reducing
background noise.</source>
        <translation>पृष्ठभूमि शोर कम करते हुए उच्च गुणवत्ता वाला
ऑडियो पकड़ने के लिए आवाज़ पकड़ने के
कई विकल्प देता है।</translation>
    </message>
    <message>
        <source>Uses a consistent cardioid left/right pickup
pattern to create a natural sense of space,
ideal for music, room recordings, and other
immersive content.</source>
        <translation>स्वाभाविक स्थान-बोध के लिए एक समान बायाँ/दायाँ
कार्डियॉइड पिकअप पैटर्न उपयोग करता है,
संगीत, कमरे की रिकॉर्डिंग और अन्य
इमर्सिव सामग्री के लिए आदर्श।</translation>
    </message>
    <message>
        <source>A nonlinear shotgun beam: stronger off-axis noise
suppression than Linear Shotgun, with an optional AI
denoiser (the AI setting).</source>
        <translation>एक अरेखीय शॉटगन बीम: Linear Shotgun से
अधिक ऑफ़-एक्सिस शोर दमन, वैकल्पिक AI
डीनॉइज़र (AI सेटिंग) के साथ।</translation>
    </message>
    <message>
        <source>The nonlinear shotgun beam with an AI denoiser feeding
the beamformer (side-chain) plus a second AI denoiser
on the output, for the strongest noise suppression.</source>
        <translation>अरेखीय शॉटगन बीम, जिसमें एक AI डीनॉइज़र बीमफ़ॉर्मर
को इनपुट देता है (साइड-चेन) और आउटपुट पर दूसरा AI
डीनॉइज़र है, सबसे अधिक शोर दमन के लिए।</translation>
    </message>
    <message>
        <source>Control signal, not audio, in the kit&apos;s axes:
the talker&apos;s azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1.</source>
        <translation>नियंत्रण सिग्नल, ऑडियो नहीं, किट के अक्षों में:
वक्ता का दिगंश, +Y की ओर 0°, -X की ओर
धनात्मक, -180° से 180° को -1 से 1 के रूप में।</translation>
    </message>
    <message>
        <source>Stereo control signal, not audio, in the kit&apos;s
axes. Ch1: azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1. Ch2:
elevation, 0° in the X-Y plane, positive toward
+Z, -90° to 90° as -0.5 to 0.5.</source>
        <translation>स्टीरियो नियंत्रण सिग्नल, ऑडियो नहीं, किट के
अक्षों में। Ch1: दिगंश, +Y की ओर 0°, -X की ओर
धनात्मक, -180° से 180° को -1 से 1 के रूप में। Ch2:
उन्नयन, X-Y तल में 0°, +Z की ओर धनात्मक,
-90° से 90° को -0.5 से 0.5 के रूप में।</translation>
    </message>
    <message>
        <source>Two cardioid beams aimed left and right,
rendered as a stereo pair for a natural sense
of width and placement.</source>
        <translation>बाएँ और दाएँ लक्षित दो कार्डियॉइड बीम,
स्टीरियो जोड़ी के रूप में रेंडर की गईं, ताकि
चौड़ाई और स्थिति का स्वाभाविक अनुभव मिले।</translation>
    </message>
    <message>
        <source>A beamformer that steers itself toward the
dominant speaker instead of a fixed angle,
with no stationary noise suppression.</source>
        <translation>एक बीमफ़ॉर्मर जो किसी स्थिर कोण के बजाय
प्रमुख वक्ता की ओर स्वयं मुड़ता है,
बिना स्थिर शोर दमन के।</translation>
    </message>
    <message>
        <source>The same self-steering beamformer with
stationary noise suppression added, for
steady background sounds like fans and hum.</source>
        <translation>वही स्वतः-दिशा बीमफ़ॉर्मर, स्थिर शोर दमन
के साथ, पंखे और भनभनाहट जैसी
लगातार पृष्ठभूमि ध्वनियों के लिए।</translation>
    </message>
    <message>
        <source>Self-steering beam tuned for low CPU cost:
tracks the talker with three microphones and
a lighter steering estimate than the other
autosteering modes, trading some accuracy.</source>
        <translation>कम CPU लागत के लिए ट्यून की गई स्वतः-दिशा बीम:
तीन माइक्रोफ़ोन से वक्ता का पीछा करती है और
अन्य ऑटोस्टीयरिंग मोड से हल्का दिशा अनुमान
उपयोग करती है, कुछ सटीकता के बदले।</translation>
    </message>
    <message>
        <source>A far-field beam for speech-to-text: removes
room reverberation, steers to the talker from
any direction, and suppresses what remains.</source>
        <translation>स्पीच-टू-टेक्स्ट के लिए दूर-क्षेत्र बीम: कमरे की
गूँज हटाती है, किसी भी दिशा से वक्ता की ओर मुड़ती है,
और जो बचता है उसे दबाती है।</translation>
    </message>
    <message>
        <source>Combines a nonlinear beamformer with an AI
denoiser running in parallel to achieve
stronger noise suppression while maintaining low
CPU usage.</source>
        <translation>एक अरेखीय बीमफ़ॉर्मर को समानांतर चलने वाले AI
डीनॉइज़र के साथ जोड़ता है, ताकि कम
CPU उपयोग के साथ अधिक
शोर दमन मिले।</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone signal,
used as a reference for performance comparison.</source>
        <translation>इक्वलाइज़ किया गया सर्वदिशात्मक माइक्रोफ़ोन सिग्नल देता है,
जो प्रदर्शन की तुलना के लिए संदर्भ के रूप में उपयोग होता है।</translation>
    </message>
    <message>
        <source>A narrow, highly directional beamformer that
combines all six microphones to maximize
front-facing speech capture while strongly
suppressing off-axis noise.</source>
        <translation>एक संकरा, अत्यधिक दिशात्मक बीमफ़ॉर्मर जो
सभी छह माइक्रोफ़ोन को जोड़कर सामने की
आवाज़ अधिकतम पकड़ता है और ऑफ़-एक्सिस
शोर को प्रबल रूप से दबाता है।</translation>
    </message>
    <message>
        <source>Output of the array&apos;s omni microphone.</source>
        <translation>ऐरे के सर्वदिशात्मक माइक्रोफ़ोन का आउटपुट।</translation>
    </message>
    <message>
        <source>Sums the seven cardioid microphones, which
face the room from the ceiling.</source>
        <translation>सात कार्डियॉइड माइक्रोफ़ोन जोड़ता है, जो
छत से कमरे की ओर हैं।</translation>
    </message>
    <message>
        <source>Output of a single cardioid microphone (Y1).</source>
        <translation>एक अकेले कार्डियॉइड माइक्रोफ़ोन (Y1) का आउटपुट।</translation>
    </message>
    <message>
        <source>Sums all four cardioid microphones to make a
narrower beamformer.</source>
        <translation>संकरी बीम बनाने के लिए चारों कार्डियॉइड
माइक्रोफ़ोन जोड़ता है।</translation>
    </message>
    <message>
        <source>Steers the beamformer toward the dominant
speaker.</source>
        <translation>बीमफ़ॉर्मर को प्रमुख वक्ता की ओर
मोड़ता है।</translation>
    </message>
    <message>
        <source>Steers the beamformer toward a fixed
azimuth and elevation (degrees, as the
DoA window&apos;s Grid readout gives them).</source>
        <translation>बीमफ़ॉर्मर को एक स्थिर दिगंश और
उन्नयन की ओर मोड़ता है (डिग्री में, जैसा
DoA विंडो का Grid रीडआउट देता है)।</translation>
    </message>
    <message>
        <source>Output of the array&apos;s first microphone.</source>
        <translation>ऐरे के पहले माइक्रोफ़ोन का आउटपुट।</translation>
    </message>
    <message>
        <source>Sums all the array&apos;s microphones to make a
narrower beamformer.</source>
        <translation>संकरी बीम बनाने के लिए ऐरे के सभी
माइक्रोफ़ोन जोड़ता है।</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple pair, used as
a reference for performance comparison.</source>
        <translation>बाईं कनपटी जोड़ी का इक्वलाइज़ किया गया
सर्वदिशात्मक माइक्रोफ़ोन देता है, जो प्रदर्शन
की तुलना के संदर्भ के रूप में उपयोग होता है।</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the left temple pair, showcasing the pure
hardware directionality.</source>
        <translation>बाईं कनपटी जोड़ी का इक्वलाइज़ किया गया
डाइपोल माइक्रोफ़ोन देता है, जो हार्डवेयर की
शुद्ध दिशात्मकता दिखाता है।</translation>
    </message>
    <message>
        <source>A beamformer on both temples steered toward the
wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>दोनों कनपटियों पर एक बीमफ़ॉर्मर, पहनने वाले
के मुँह की ओर, ताकि उपयोगकर्ता की आवाज़
की गुणवत्ता बढ़े।</translation>
    </message>
    <message>
        <source>A beamformer on the left temple steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>बाईं कनपटी पर एक बीमफ़ॉर्मर, पहनने वाले
के मुँह की ओर, ताकि उपयोगकर्ता की आवाज़
की गुणवत्ता बढ़े।</translation>
    </message>
    <message>
        <source>A beamformer on the left temple that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>बाईं कनपटी पर एक बीमफ़ॉर्मर जो उपयोगकर्ता
की आवाज़ अस्वीकार करके आसपास की
परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge and left temple
steered toward the wearer&apos;s mouth to enhance
the user voice quality.</source>
        <translation>नाक के पुल और बाईं कनपटी पर एक बीमफ़ॉर्मर,
पहनने वाले के मुँह की ओर, ताकि
उपयोगकर्ता की आवाज़ की गुणवत्ता बढ़े।</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>नाक के पुल पर एक बीमफ़ॉर्मर, पहनने वाले
के मुँह की ओर, ताकि उपयोगकर्ता की आवाज़
की गुणवत्ता बढ़े।</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>नाक के पुल पर एक बीमफ़ॉर्मर जो उपयोगकर्ता
की आवाज़ अस्वीकार करके आसपास की
परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>बाईं कनपटी जोड़ी पर एक स्थिर एंटी-स्पीच
बीमफ़ॉर्मर: पहनने वाले की आवाज़ अस्वीकार
करके आसपास की परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>बाईं कनपटी जोड़ी पर पहनने वाले के सिवा
सब कुछ पकड़ता है: 32 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the nose bridge pair, used as
a reference for performance comparison.</source>
        <translation>नाक के पुल की जोड़ी का इक्वलाइज़ किया गया
सर्वदिशात्मक माइक्रोफ़ोन देता है, जो प्रदर्शन
की तुलना के संदर्भ के रूप में उपयोग होता है।</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the nose bridge pair, showcasing the pure
hardware directionality.</source>
        <translation>नाक के पुल की जोड़ी का इक्वलाइज़ किया गया
डाइपोल माइक्रोफ़ोन देता है, जो हार्डवेयर की
शुद्ध दिशात्मकता दिखाता है।</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>नाक के पुल की जोड़ी पर एक स्थिर एंटी-स्पीच
बीमफ़ॉर्मर: पहनने वाले की आवाज़ अस्वीकार
करके आसपास की परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
nose bridge pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>नाक के पुल की जोड़ी पर पहनने वाले के सिवा
सब कुछ पकड़ता है: 32 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple pair, used
as a reference for performance comparison.</source>
        <translation>दाईं कनपटी जोड़ी का इक्वलाइज़ किया गया
सर्वदिशात्मक माइक्रोफ़ोन देता है, जो प्रदर्शन
की तुलना के संदर्भ के रूप में उपयोग होता है।</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the right temple pair, showcasing the pure
hardware directionality.</source>
        <translation>दाईं कनपटी जोड़ी का इक्वलाइज़ किया गया
डाइपोल माइक्रोफ़ोन देता है, जो हार्डवेयर की
शुद्ध दिशात्मकता दिखाता है।</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer on the right
temple&apos;s W/Z pair, steered toward the wearer&apos;s
mouth preserving natural voice quality.</source>
        <translation>दाईं कनपटी की W/Z जोड़ी पर एक स्थिर, विकृति-रहित
बीमफ़ॉर्मर, पहनने वाले के मुँह की ओर, जो आवाज़
की स्वाभाविक गुणवत्ता बनाए रखता है।</translation>
    </message>
    <message>
        <source>A robust adaptive beam on the right temple&apos;s
W/Z pair, blending the speech beam with coherence
gain and stationary noise reduction.</source>
        <translation>दाईं कनपटी की W/Z जोड़ी पर एक मज़बूत अनुकूली बीम,
जो स्पीच बीम को कोहेरेंस गेन और स्थिर
शोर कमी के साथ मिलाती है।</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>दाईं कनपटी जोड़ी पर एक स्थिर एंटी-स्पीच
बीमफ़ॉर्मर: पहनने वाले की आवाज़ अस्वीकार
करके आसपास की परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>दाईं कनपटी जोड़ी पर पहनने वाले के सिवा
सब कुछ पकड़ता है: 11 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>दाईं कनपटी जोड़ी पर पहनने वाले के सिवा
सब कुछ पकड़ता है: 32 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>A fixed, front-focused beamformer combining
both temple pairs, aimed ahead of the wearer
rather than at their own voice.</source>
        <translation>दोनों कनपटी जोड़ियों को जोड़ने वाला एक स्थिर,
सामने केंद्रित बीमफ़ॉर्मर, जो पहनने वाले की अपनी
आवाज़ के बजाय उसके सामने लक्षित है।</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple, used as a
reference for performance comparison.</source>
        <translation>बाईं कनपटी का इक्वलाइज़ किया गया सर्वदिशात्मक
माइक्रोफ़ोन देता है, जो प्रदर्शन की
तुलना के संदर्भ के रूप में उपयोग होता है।</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>बाईं कनपटी की अनुकूली तीन-माइक बीम
(सर्वदिशात्मक और दोनों डाइपोल) पहनने वाले के
मुँह की ओर, बिना दमन मास्क के।</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>बाईं कनपटी की अनुकूली तीन-माइक बीम
अपनी-आवाज़ मास्क के साथ: अन्य वक्ता, हवा
और पृष्ठभूमि शोर पहनने वाले की आवाज़ के
आसपास दबाए जाते हैं।</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>बाईं कनपटी के तीन माइक पर एक स्थिर एंटी-स्पीच
बीमफ़ॉर्मर: पहनने वाले की आवाज़ अस्वीकार
करके परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>बाईं कनपटी पर पहनने वाले के सिवा
सब कुछ पकड़ता है: 11 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>बाईं कनपटी पर पहनने वाले के सिवा
सब कुछ पकड़ता है: 32 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple, used as a
reference for performance comparison.</source>
        <translation>दाईं कनपटी का इक्वलाइज़ किया गया सर्वदिशात्मक
माइक्रोफ़ोन देता है, जो प्रदर्शन की
तुलना के संदर्भ के रूप में उपयोग होता है।</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>दाईं कनपटी की अनुकूली तीन-माइक बीम
(सर्वदिशात्मक और दोनों डाइपोल) पहनने वाले के
मुँह की ओर, बिना दमन मास्क के।</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>दाईं कनपटी की अनुकूली तीन-माइक बीम
अपनी-आवाज़ मास्क के साथ: अन्य वक्ता, हवा
और पृष्ठभूमि शोर पहनने वाले की आवाज़ के
आसपास दबाए जाते हैं।</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>दाईं कनपटी के तीन माइक पर एक स्थिर एंटी-स्पीच
बीमफ़ॉर्मर: पहनने वाले की आवाज़ अस्वीकार
करके परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>दाईं कनपटी पर पहनने वाले के सिवा
सब कुछ पकड़ता है: 11 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>दाईं कनपटी पर पहनने वाले के सिवा
सब कुछ पकड़ता है: 32 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on both temples&apos;
W/Z pairs: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>दोनों कनपटियों की W/Z जोड़ियों पर एक स्थिर एंटी-स्पीच
बीमफ़ॉर्मर: पहनने वाले की आवाज़ अस्वीकार
करके आसपास की परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and left temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>नाक के पुल और बाईं कनपटी की जोड़ियों पर एक स्थिर
एंटी-स्पीच बीमफ़ॉर्मर: पहनने वाले की आवाज़
अस्वीकार करके परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>A fixed, distortionless four-mic beamformer on
the nose bridge and right temple W/Z pairs,
positioned toward the wearer&apos;s mouth to
preserve natural voice quality.</source>
        <translation>नाक के पुल और दाईं कनपटी की W/Z जोड़ियों पर
एक स्थिर, विकृति-रहित चार-माइक बीमफ़ॉर्मर,
पहनने वाले के मुँह की ओर, ताकि आवाज़ की
स्वाभाविक गुणवत्ता बनी रहे।</translation>
    </message>
    <message>
        <source>An enhanced beam using both nose bridge and
right temple W/Z pairs, providing stronger
background-noise suppression.</source>
        <translation>नाक के पुल और दाईं कनपटी की दोनों W/Z जोड़ियों
का उपयोग करने वाली एक उन्नत बीम, जो पृष्ठभूमि
शोर का अधिक दमन करती है।</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and right temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>नाक के पुल और दाईं कनपटी की जोड़ियों पर एक स्थिर
एंटी-स्पीच बीमफ़ॉर्मर: पहनने वाले की आवाज़
अस्वीकार करके परिवेशी ध्वनि पकड़ता है।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>बाईं कनपटी जोड़ी से पहनने वाले के सिवा
सब कुछ पकड़ता है: 32 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>दाईं कनपटी जोड़ी से पहनने वाले के सिवा
सब कुछ पकड़ता है: 11 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>दाईं कनपटी जोड़ी से पहनने वाले के सिवा
सब कुछ पकड़ता है: 32 ms लुकअहेड वाला एक
अनुकूली कैंसलर पहनने वाले की आवाज़ हटाता है,
अन्य वक्ताओं को बरकरार रखते हुए।</translation>
    </message>
    <message>
        <source>One beamformer for arrays of up to 8 mics,
calibrated once from a 3QUEST take. Learns the
room, the talker and the reverb while it runs;
rejects off-axis talkers with directional mics.</source>
        <translation>8 माइक तक के ऐरे के लिए एक बीमफ़ॉर्मर, जिसे
एक 3QUEST टेक से एक बार कैलिब्रेट किया जाता है। चलते हुए
कमरे, वक्ता और गूँज को सीखता है;
दिशात्मक माइक से ऑफ़-एक्सिस वक्ताओं को अस्वीकार करता है।</translation>
    </message>
    <message>
        <source>Shows who is talking instead of audio: the
left output goes to 1 while the wearer
talks, the right one while someone else
does. Both stay at 0 in silence.</source>
        <translation>ऑडियो के बजाय दिखाता है कि कौन बोल रहा है:
पहनने वाले के बोलने पर बायाँ आउटपुट 1 हो जाता है,
किसी और के बोलने पर दायाँ। मौन में
दोनों 0 पर रहते हैं।</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>(कोई एल्गोरिदम चयनित नहीं)</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>मोड:</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>सेटिंग्स…</translation>
    </message>
    <message>
        <source>CPU Benchmarks…</source>
        <translation>CPU बेंचमार्क…</translation>
    </message>
    <message>
        <source>Compare this track&apos;s CPU and memory use on every benchmarked platform.</source>
        <translation>हर बेंचमार्क किए गए प्लेटफ़ॉर्म पर इस ट्रैक के CPU और मेमोरी उपयोग की तुलना करें।</translation>
    </message>
    <message>
        <source>Acoustic Measurements…</source>
        <translation>ध्वनिक माप…</translation>
    </message>
    <message>
        <source>Gain dB</source>
        <translation>गेन dB</translation>
    </message>
    <message>
        <source>Boost or cut the processed track in integer dB. Applies to the displayed waveform and playback only -- the exported .wav stays at the unity-normalised level. Default 0 dB = no change.</source>
        <translation>संसाधित ट्रैक को पूर्णांक dB में बढ़ाएँ या घटाएँ। यह केवल दिखाए गए तरंगरूप और प्लेबैक पर लागू होता है -- निर्यात की गई .wav इकाई-सामान्यीकृत स्तर पर ही रहती है। डिफ़ॉल्ट 0 dB = कोई बदलाव नहीं।</translation>
    </message>
    <message>
        <source>Export Track…</source>
        <translation>ट्रैक निर्यात करें…</translation>
    </message>
    <message>
        <source>Save this track&apos;s output as a .wav next to the source file.</source>
        <translation>इस ट्रैक के आउटपुट को स्रोत फ़ाइल के बगल में .wav के रूप में सहेजें।</translation>
    </message>
    <message>
        <source>Track settings — sample rate and plugin parameters.</source>
        <translation>ट्रैक सेटिंग्स — सैंपल रेट और प्लगइन पैरामीटर।</translation>
    </message>
    <message>
        <source>Open the track-settings dialog: the pipeline sample rate, plus the plugin&apos;s parameters when this track runs a plugin. Saving re-creates the plugin instance with the new settings.</source>
        <translation>ट्रैक-सेटिंग्स डायलॉग खोलें: पाइपलाइन सैंपल रेट, और जब यह ट्रैक कोई प्लगइन चलाता है तो प्लगइन के पैरामीटर भी। सहेजने पर नई सेटिंग्स के साथ प्लगइन इंस्टेंस फिर से बनाया जाता है।</translation>
    </message>
    <message>
        <source>Live monitor: route this track&apos;s processed mic audio to the output device in real time — similar to Windows&apos; “Listen to this device”. Only one track at a time; disabled while a recording is in flight.</source>
        <translation>लाइव मॉनिटर: इस ट्रैक के संसाधित माइक ऑडियो को रीयल टाइम में आउटपुट डिवाइस पर भेजें — Windows के “इस डिवाइस को सुनें” जैसा। एक समय में केवल एक ट्रैक; रिकॉर्डिंग चलते समय अक्षम।</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>विलंब</translation>
    </message>
    <message>
        <source>No data available for this (algorithm, sample rate) combination.</source>
        <translation>इस (एल्गोरिदम, सैंपल रेट) संयोजन के लिए कोई डेटा उपलब्ध नहीं है।</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>RAM</source>
        <translation>RAM</translation>
    </message>
    <message>
        <source>No data available for this (algorithm, platform, sample rate) combination.</source>
        <translation>इस (एल्गोरिदम, प्लेटफ़ॉर्म, सैंपल रेट) संयोजन के लिए कोई डेटा उपलब्ध नहीं है।</translation>
    </message>
    <message>
        <source>Plot this track&apos;s directivity from the kit&apos;s measured impulse responses, under a sweep or speech.</source>
        <translation>किट की मापी गई आवेग प्रतिक्रियाओं से, स्वीप या भाषण के साथ, इस ट्रैक की दिशात्मकता का प्लॉट बनाएँ।</translation>
    </message>
    <message>
        <source>(processing…)</source>
        <translation>(प्रोसेस हो रहा है…)</translation>
    </message>
    <message>
        <source>(waiting for recording…)</source>
        <translation>(रिकॉर्डिंग की प्रतीक्षा…)</translation>
    </message>
    <message>
        <source>{n} samples</source>
        <translation>{n} सैंपल</translation>
    </message>
    <message>
        <source>Total latency</source>
        <translation>कुल विलंब</translation>
    </message>
    <message>
        <source>Input buffering</source>
        <translation>इनपुट बफ़रिंग</translation>
    </message>
    <message>
        <source>Processing</source>
        <translation>प्रोसेसिंग</translation>
    </message>
    <message>
        <source>Algorithmic</source>
        <translation>एल्गोरिदमिक</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>कुल</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of the selected platform.</source>
        <translation>यह कॉन्फ़िगरेशन चुने गए प्लेटफ़ॉर्म की मेमोरी में नहीं समाता।</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on the selected platform.</source>
        <translation>यह कॉन्फ़िगरेशन चुने गए प्लेटफ़ॉर्म पर बेंचमार्क में सफल नहीं हुआ।</translation>
    </message>
    <message>
        <source>Million Cycles Per Second consumed by this algorithm at the selected sample rate on the selected platform. Lower is better.</source>
        <translation>चुने गए प्लेटफ़ॉर्म पर चुने गए सैंपल रेट पर यह एल्गोरिदम प्रति सेकंड जितने मिलियन साइकिल खर्च करता है। कम बेहतर है।</translation>
    </message>
    <message>
        <source>Total memory footprint</source>
        <translation>कुल मेमोरी उपयोग</translation>
    </message>
    <message>
        <source>Heap</source>
        <translation>हीप</translation>
    </message>
    <message>
        <source>Stack</source>
        <translation>स्टैक</translation>
    </message>
    <message>
        <source>Text (code)</source>
        <translation>टेक्स्ट (कोड)</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>डेटा</translation>
    </message>
    <message>
        <source>BSS</source>
        <translation>BSS</translation>
    </message>
    <message>
        <source>No polar pattern for this mode: {reason}</source>
        <translation>इस मोड के लिए कोई पोलर पैटर्न नहीं: {reason}</translation>
    </message>
    <message>
        <source>stand-in</source>
        <translation>अनुमान</translation>
    </message>
</context>
<context>
    <name>RecordingDialog</name>
    <message>
        <source>Start Live Recording</source>
        <translation>लाइव रिकॉर्डिंग शुरू करें</translation>
    </message>
    <message>
        <source>Input device:</source>
        <translation>इनपुट डिवाइस:</translation>
    </message>
    <message>
        <source>Hardware:</source>
        <translation>हार्डवेयर:</translation>
    </message>
    <message>
        <source>Pre-allocates the recording buffer. Stop is always available before this — the buffer caps the maximum duration.</source>
        <translation>रिकॉर्डिंग बफ़र पहले से आवंटित करता है। इससे पहले रोकना हमेशा संभव है — बफ़र अधिकतम अवधि तय करता है।</translation>
    </message>
    <message>
        <source>Max duration:</source>
        <translation>अधिकतम अवधि:</translation>
    </message>
    <message>
        <source>Audio captured at 48 kHz. The hardware kit determines the channel count — make sure your input device exposes at least that many input channels.</source>
        <translation>ऑडियो 48 kHz पर कैप्चर होता है। चैनलों की संख्या हार्डवेयर किट तय करती है — सुनिश्चित करें कि आपका इनपुट डिवाइस कम से कम उतने इनपुट चैनल देता है।</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>शुरू करें</translation>
    </message>
</context>
<context>
    <name>TranscriptionWindow</name>
    <message>
        <source>Transcription — {file}</source>
        <translation>ट्रांसक्रिप्शन — {file}</translation>
    </message>
    <message>
        <source>Reference text</source>
        <translation>संदर्भ पाठ</translation>
    </message>
    <message>
        <source>Optional — paste the script that was read to score each track, with numbers written as words</source>
        <translation>वैकल्पिक — हर ट्रैक को अंक देने के लिए पढ़ी गई स्क्रिप्ट यहाँ चिपकाएँ, संख्याएँ शब्दों में लिखी हों</translation>
    </message>
    <message>
        <source>Show differences</source>
        <translation>अंतर दिखाएँ</translation>
    </message>
    <message>
        <source>Metric:</source>
        <translation>मीट्रिक:</translation>
    </message>
    <message>
        <source>word</source>
        <translation>शब्द</translation>
    </message>
    <message>
        <source>heard but not in the reference</source>
        <translation>सुना गया पर संदर्भ में नहीं</translation>
    </message>
    <message>
        <source>in the reference but not heard</source>
        <translation>संदर्भ में है पर सुना नहीं गया</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>मॉडल:</translation>
    </message>
    <message>
        <source>Models marked with the download icon are fetched from Hugging Face on first use. Switching keeps the transcripts already made with each model.</source>
        <translation>डाउनलोड चिह्न वाले मॉडल पहली बार उपयोग पर Hugging Face से लाए जाते हैं। मॉडल बदलने पर हर मॉडल से पहले बने ट्रांसक्रिप्ट बने रहते हैं।</translation>
    </message>
    <message>
        <source>Whisper&apos;s models and languages (opens in your browser)</source>
        <translation>Whisper के मॉडल और भाषाएँ (आपके ब्राउज़र में खुलता है)</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>भाषा:</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>अपडेट करें</translation>
    </message>
    <message>
        <source>Could not read the tracks: {error}</source>
        <translation>ट्रैक पढ़े नहीं जा सके: {error}</translation>
    </message>
    <message>
        <source>{error}. Without an internet connection, copy {file} into {folder}</source>
        <translation>{error}। इंटरनेट कनेक्शन के बिना, {file} को {folder} में कॉपी करें</translation>
    </message>
    <message>
        <source>nothing to transcribe</source>
        <translation>ट्रांसक्राइब करने को कुछ नहीं</translation>
    </message>
    <message>
        <source>press Update to transcribe</source>
        <translation>ट्रांसक्राइब करने के लिए अपडेट करें दबाएँ</translation>
    </message>
    <message>
        <source>{model} only transcribes English; pick a model without .en or distil- for other languages</source>
        <translation>{model} केवल अंग्रेज़ी ट्रांसक्राइब करता है; दूसरी भाषाओं के लिए .en या distil- के बिना कोई मॉडल चुनें</translation>
    </message>
    <message>
        <source>The language spoken in the recording</source>
        <translation>रिकॉर्डिंग में बोली गई भाषा</translation>
    </message>
    <message>
        <source>The recording&apos;s transcript has nothing for this section</source>
        <translation>इस खंड के लिए रिकॉर्डिंग के ट्रांसक्रिप्ट में कुछ नहीं है</translation>
    </message>
    <message>
        <source>Filled in from the recording&apos;s transcript</source>
        <translation>रिकॉर्डिंग के ट्रांसक्रिप्ट से भरा गया</translation>
    </message>
    <message>
        <source>This recording has no tracks to transcribe.</source>
        <translation>इस रिकॉर्डिंग में ट्रांसक्राइब करने के लिए कोई ट्रैक नहीं है।</translation>
    </message>
    <message>
        <source>starting…</source>
        <translation>शुरू हो रहा है…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>रद्द करें</translation>
    </message>
    <message>
        <source>loading the speech model…</source>
        <translation>स्पीच मॉडल लोड हो रहा है…</translation>
    </message>
    <message>
        <source>transcribing {idx}/{total}: {name}</source>
        <translation>ट्रांसक्राइब हो रहा है {idx}/{total}: {name}</translation>
    </message>
    <message>
        <source>transcribing…</source>
        <translation>ट्रांसक्राइब हो रहा है…</translation>
    </message>
    <message>
        <source>{done:.0f} s of {total:.0f} s</source>
        <translation>{total:.0f} s में से {done:.0f} s</translation>
    </message>
    <message>
        <source>(no speech recognised)</source>
        <translation>(कोई वाणी नहीं पहचानी गई)</translation>
    </message>
    <message>
        <source>{sec} s elapsed</source>
        <translation>{sec} s बीते</translation>
    </message>
    <message>
        <source>WER — word error rate</source>
        <translation>WER — शब्द त्रुटि दर</translation>
    </message>
    <message>
        <source>Words substituted, missing or extra, per word of the reference</source>
        <translation>संदर्भ के प्रति शब्द पर बदले, छूटे या अतिरिक्त शब्द</translation>
    </message>
    <message>
        <source>CER — character error rate</source>
        <translation>CER — वर्ण त्रुटि दर</translation>
    </message>
    <message>
        <source>The same per character, spaces ignored: the one to read for a language written without spaces (Chinese, Japanese, Thai…), and kinder to a near miss</source>
        <translation>यही प्रति वर्ण, रिक्त स्थान अनदेखे: बिना रिक्त स्थान के लिखी जाने वाली भाषा (चीनी, जापानी, थाई…) के लिए यही पढ़ें, और लगभग सही शब्द के प्रति नरम</translation>
    </message>
    <message>
        <source>MER — match error rate</source>
        <translation>MER — मिलान त्रुटि दर</translation>
    </message>
    <message>
        <source>Errors per aligned word, matches included: like WER, but extra words can&apos;t push it past 100 %</source>
        <translation>प्रति संरेखित शब्द त्रुटियाँ, मिलान सहित: WER जैसी, पर अतिरिक्त शब्द इसे 100 % से ऊपर नहीं ले जा सकते</translation>
    </message>
    <message>
        <source>WIL — word information lost</source>
        <translation>WIL — शब्द सूचना हानि</translation>
    </message>
    <message>
        <source>One minus (share of the reference&apos;s words matched × share of the transcript&apos;s words matched): missed and extra words weigh alike</source>
        <translation>एक घटा (संदर्भ के मिले शब्दों का अंश × ट्रांसक्रिप्ट के मिले शब्दों का अंश): छूटे और अतिरिक्त शब्द बराबर भारी</translation>
    </message>
    <message>
        <source>CER {value:.1f} %</source>
        <translation>CER {value:.1f} %</translation>
    </message>
    <message>
        <source>MER {value:.1f} %</source>
        <translation>MER {value:.1f} %</translation>
    </message>
    <message>
        <source>WIL {value:.1f} %</source>
        <translation>WIL {value:.1f} %</translation>
    </message>
    <message>
        <source>WER {wer:.1f} %</source>
        <translation>WER {wer:.1f} %</translation>
    </message>
    <message>
        <source>no score ({reason})</source>
        <translation>कोई स्कोर नहीं ({reason})</translation>
    </message>
    <message>
        <source>{sub} substituted · {missing} missing · {extra} extra</source>
        <translation>{sub} बदले · {missing} छूटे · {extra} अतिरिक्त</translation>
    </message>
    <message>
        <source>Could not load the {model} speech model: {file} is not the published one (its SHA-1 differs). Remove that file, then press Update to download the published model.</source>
        <translation>{model} स्पीच मॉडल लोड नहीं हो सका: {file} प्रकाशित फ़ाइल नहीं है (इसका SHA-1 अलग है)। वह फ़ाइल हटाएँ, फिर प्रकाशित मॉडल डाउनलोड करने के लिए अपडेट करें दबाएँ।</translation>
    </message>
</context>
<context>
    <name>WaveformPlot</name>
    <message>
        <source>Left click: play from cursor  •  Double click: lock/unlock play-from-here marker  •  Right click / Space: pause  •  Scroll: zoom  •  Drag: pan</source>
        <translation>बायाँ क्लिक: कर्सर से चलाएँ  •  डबल क्लिक: “यहाँ से चलाएँ” चिह्न लॉक/अनलॉक करें  •  दायाँ क्लिक / Space: रोकें  •  स्क्रॉल: ज़ूम  •  खींचें: खिसकाएँ</translation>
    </message>
</context>
<context>
    <name>_DoaCameraWidget</name>
    <message>
        <source>No tracked source</source>
        <translation>कोई ट्रैक किया गया स्रोत नहीं</translation>
    </message>
    <message>
        <source>No camera</source>
        <translation>कोई कैमरा नहीं</translation>
    </message>
</context>
<context>
    <name>_EmptyHintWidget</name>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>.wav या .flac फ़ाइल यहाँ खींचकर छोड़ें
या &apos;रिकॉर्डिंग लोड करें&apos; पर क्लिक करें</translation>
    </message>
</context>
<context>
    <name>linsparkle</name>
    <message>
        <source>Software Update</source>
        <translation>सॉफ़्टवेयर अपडेट</translation>
    </message>
    <message>
        <source>Could not check for updates:
{error}</source>
        <translation>अपडेट की जाँच नहीं हो सकी:
{error}</translation>
    </message>
    <message>
        <source>The update feed does not describe a Linux build.</source>
        <translation>अपडेट फ़ीड में Linux बिल्ड का वर्णन नहीं है।</translation>
    </message>
    <message>
        <source>You&apos;re up to date! Version {version} is the newest version available.</source>
        <translation>आप अप-टू-डेट हैं! संस्करण {version} उपलब्ध नवीनतम संस्करण है।</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}), but this installation cannot be updated in place.
Open the download in your browser instead?</source>
        <translation>संस्करण {new} उपलब्ध है (आपके पास {old} है), लेकिन इस इंस्टॉलेशन को उसी स्थान पर अपडेट नहीं किया जा सकता।
इसके बजाय डाउनलोड अपने ब्राउज़र में खोलें?</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}).
Download and install it now?</source>
        <translation>संस्करण {new} उपलब्ध है (आपके पास {old} है)।
इसे अभी डाउनलोड और इंस्टॉल करें?</translation>
    </message>
    <message>
        <source>Downloading version {new}…</source>
        <translation>संस्करण {new} डाउनलोड हो रहा है…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>रद्द करें</translation>
    </message>
    <message>
        <source>The update could not be downloaded:
{error}</source>
        <translation>अपडेट डाउनलोड नहीं हो सका:
{error}</translation>
    </message>
    <message>
        <source>The downloaded update failed signature verification and was discarded.</source>
        <translation>डाउनलोड किया गया अपडेट हस्ताक्षर सत्यापन में विफल रहा और हटा दिया गया।</translation>
    </message>
    <message>
        <source>The update could not be installed:
{error}</source>
        <translation>अपडेट इंस्टॉल नहीं हो सका:
{error}</translation>
    </message>
    <message>
        <source>Version {new} has been installed.
Restart the application now?</source>
        <translation>संस्करण {new} इंस्टॉल हो गया है।
क्या एप्लिकेशन अभी पुनः आरंभ करें?</translation>
    </message>
    <message>
        <source>The new version could not be started:
{error}
It will run on the next launch.</source>
        <translation>नया संस्करण शुरू नहीं हो सका:
{error}
यह अगली बार खोलने पर चलेगा।</translation>
    </message>
</context>
</TS>
