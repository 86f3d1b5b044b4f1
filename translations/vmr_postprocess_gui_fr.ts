<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AmbisonicsPreparationDialog</name>
    <message>
        <source>Ambisonics</source>
        <translation>Ambisonie</translation>
    </message>
    <message>
        <source>Preparing {name} for the Ambisonics window…</source>
        <translation>Préparation de {name} pour la fenêtre Ambisonie…</translation>
    </message>
    <message>
        <source>Reading the calibration tables…</source>
        <translation>Lecture des tables d’étalonnage…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>AmbisonicsWindow</name>
    <message>
        <source>Ambisonics</source>
        <translation>Ambisonie</translation>
    </message>
    <message>
        <source>Audio:</source>
        <translation>Audio :</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>Entrée :</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>Sortie :</translation>
    </message>
    <message>
        <source>Rendering:</source>
        <translation>Rendu :</translation>
    </message>
    <message>
        <source>Volume:</source>
        <translation>Volume :</translation>
    </message>
    <message>
        <source>Reset View</source>
        <translation>Réinitialiser la vue</translation>
    </message>
    <message>
        <source>Face the talker again (or double-click the room).</source>
        <translation>Faire de nouveau face au locuteur (ou double-cliquer sur la salle).</translation>
    </message>
    <message>
        <source>Where the sound plays. Use headphones: the sound turns with the view, as if you stood where the microphone stood.</source>
        <translation>Où le son est joué. Utilisez un casque : le son tourne avec la vue, comme si vous vous teniez à la place du microphone.</translation>
    </message>
    <message>
        <source>The live Pellow capture used when Audio is set to Live Input.</source>
        <translation>La capture Pellow en direct utilisée quand Audio est réglé sur Entrée en direct.</translation>
    </message>
    <message>
        <source>The 3-D view needs OpenGL, which is not available here.</source>
        <translation>La vue 3D nécessite OpenGL, qui n&apos;est pas disponible ici.</translation>
    </message>
    <message>
        <source>Whole Recording</source>
        <translation>Enregistrement entier</translation>
    </message>
    <message>
        <source>Live Input</source>
        <translation>Entrée en direct</translation>
    </message>
    <message>
        <source>Mono Beam</source>
        <translation>Faisceau mono</translation>
    </message>
    <message>
        <source>Stereo Beam Pair</source>
        <translation>Paire de faisceaux stéréo</translation>
    </message>
    <message>
        <source>Binaural</source>
        <translation>Binaural</translation>
    </message>
    <message>
        <source>One beam aimed where you look, the same
signal in both ears, like Linear Fixed.
Clearest, but sounds don&apos;t move left/right.</source>
        <translation>Un faisceau orienté là où vous regardez, le même
signal dans les deux oreilles, comme Linear Fixed.
Le plus clair, mais les sons ne bougent pas à gauche/droite.</translation>
    </message>
    <message>
        <source>Two beams 45° left and right of where you
look, one per ear, like a stereo mic pair.
Sounds keep their left / right place.</source>
        <translation>Deux faisceaux à 45° à gauche et à droite de là où vous
regardez, un par oreille, comme une paire de micros stéréo.
Les sons gardent leur place gauche / droite.</translation>
    </message>
    <message>
        <source>The whole sound field as a head hears it:
sounds keep their direction all around.
The most spatial, and the least clear.</source>
        <translation>Tout le champ sonore tel qu&apos;une tête l&apos;entend :
les sons gardent leur direction tout autour.
Le plus spatial, et le moins clair.</translation>
    </message>
    <message>
        <source>{db:+d} dB</source>
        <translation>{db:+d} dB</translation>
    </message>
    <message>
        <source>Audio device error: {error}</source>
        <translation>Erreur du périphérique audio : {error}</translation>
    </message>
    <message>
        <source>Drag to look around, right-drag (or Q / E) to roll, scroll to zoom, double-click to face the talker. Listen on headphones: the sound turns with the view.</source>
        <translation>Faites glisser pour regarder autour, glisser-droit (ou Q / E) pour incliner, molette pour zoomer, double-clic pour faire face au locuteur. Écoutez au casque : le son tourne avec la vue.</translation>
    </message>
    <message>
        <source>Nothing to play: no recording and no live input.</source>
        <translation>Rien à jouer : aucun enregistrement et aucune entrée en direct.</translation>
    </message>
    <message>
        <source>Pan {deg}° left</source>
        <translation>Panoramique {deg}° à gauche</translation>
    </message>
    <message>
        <source>Pan {deg}° right</source>
        <translation>Panoramique {deg}° à droite</translation>
    </message>
    <message>
        <source>Tilt {deg}° up</source>
        <translation>Inclinaison {deg}° vers le haut</translation>
    </message>
    <message>
        <source>Tilt {deg}° down</source>
        <translation>Inclinaison {deg}° vers le bas</translation>
    </message>
    <message>
        <source>Roll {deg}° right</source>
        <translation>Roulis {deg}° à droite</translation>
    </message>
    <message>
        <source>Roll {deg}° left</source>
        <translation>Roulis {deg}° à gauche</translation>
    </message>
    <message>
        <source>Facing the talker</source>
        <translation>Face au locuteur</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Lecture</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>En direct</translation>
    </message>
    <message>
        <source>Live (stopped)</source>
        <translation>En direct (arrêté)</translation>
    </message>
    <message>
        <source>Nothing to play on: no audio output device. Connect headphones or speakers, then open this window again.</source>
        <translation>Rien sur quoi lire : aucun périphérique de sortie audio. Branchez un casque ou des haut-parleurs, puis rouvrez cette fenêtre.</translation>
    </message>
</context>
<context>
    <name>BenchmarkingDialog</name>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>CPU Family</source>
        <translation>Famille de CPU</translation>
    </message>
    <message>
        <source>Board</source>
        <translation>Carte</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Clock (MHz)</source>
        <translation>Horloge (MHz)</translation>
    </message>
    <message>
        <source>Operating System</source>
        <translation>Système d’exploitation</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Mémoire</translation>
    </message>
    <message>
        <source>Memory Used</source>
        <translation>Mémoire utilisée</translation>
    </message>
    <message>
        <source>Measurement</source>
        <translation>Mesure</translation>
    </message>
    <message>
        <source>These benchmark figures are indicative only. They are subject to change depending on the exact chip used, the RAM layout, and other hardware factors.</source>
        <translation>Ces mesures de performance sont données à titre indicatif. Elles peuvent varier selon la puce exacte utilisée, l’organisation de la RAM et d’autres facteurs matériels.</translation>
    </message>
</context>
<context>
    <name>BenchmarksWindow</name>
    <message>
        <source>Not benchmarked</source>
        <translation>Non mesuré</translation>
    </message>
    <message>
        <source>This configuration was not benchmarked on this platform.</source>
        <translation>Cette configuration n’a pas été mesurée sur cette plateforme.</translation>
    </message>
    <message>
        <source>Does not fit in memory</source>
        <translation>Ne tient pas en mémoire</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of this platform.</source>
        <translation>Cette configuration ne tient pas dans la mémoire de cette plateforme.</translation>
    </message>
    <message>
        <source>Did not pass</source>
        <translation>Échec</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on this platform.</source>
        <translation>Cette configuration n’a pas réussi la mesure sur cette plateforme.</translation>
    </message>
    <message>
        <source>Show this class of platform; pick several to combine them.</source>
        <translation>Afficher cette classe de plateforme ; en choisir plusieurs pour les combiner.</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>Plateforme</translation>
    </message>
    <message>
        <source>MCPS / CPU Freq</source>
        <translation>MCPS / fréq. CPU</translation>
    </message>
    <message>
        <source>Total RAM</source>
        <translation>RAM totale</translation>
    </message>
    <message>
        <source>Hover a platform for its CPU, clock, operating system and memory.</source>
        <translation>Survolez une plateforme pour voir son CPU, son horloge, son système d’exploitation et sa mémoire.</translation>
    </message>
    <message>
        <source>Million Cycles Per Second this configuration consumes, over the platform&apos;s clock in MHz: the share of the CPU it takes. Lower is better.</source>
        <translation>Millions de cycles par seconde consommés par cette configuration, rapportés à l’horloge de la plateforme en MHz : la part du CPU utilisée. Plus c’est bas, mieux c’est.</translation>
    </message>
    <message>
        <source>Heap + stack + code + data + BSS.</source>
        <translation>Tas + pile + code + données + BSS.</translation>
    </message>
    <message>
        <source>Only platforms it runs on</source>
        <translation>Seulement les plateformes où elle tourne</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Toutes</translation>
    </message>
    <message>
        <source>Show every class of platform.</source>
        <translation>Afficher toutes les classes de plateforme.</translation>
    </message>
    <message>
        <source>No benchmarks for this mode.</source>
        <translation>Aucune mesure pour ce mode.</translation>
    </message>
    <message>
        <source>CPU Benchmarks</source>
        <translation>Performances CPU</translation>
    </message>
    <message>
        <source>stand-in</source>
        <translation>estimation</translation>
    </message>
</context>
<context>
    <name>ChangelogDialog</name>
    <message>
        <source>Changelog</source>
        <translation>Journal des modifications</translation>
    </message>
    <message>
        <source>CHANGELOG.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>CHANGELOG.txt est introuvable. Réinstallez l’application ou contactez {support_email}.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>DoaCameraWindow</name>
    <message>
        <source>Off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>DoA — {kit}</source>
        <translation>DoA — {kit}</translation>
    </message>
    <message>
        <source>Opening mic…</source>
        <translation>Ouverture du micro…</translation>
    </message>
    <message>
        <source>No camera calibration for this kit yet — run calibrate_camera.sh to measure one.</source>
        <translation>Pas encore de calibrage de caméra pour ce kit — lancez calibrate_camera.sh pour en mesurer un.</translation>
    </message>
    <message>
        <source>VAD</source>
        <translation>VAD</translation>
    </message>
    <message>
        <source>Show Grid</source>
        <translation>Afficher la grille</translation>
    </message>
    <message>
        <source>Show the directions the tracker searches: the half-sphere for Azimuth+Elevation, the horizon ring for Azimuth. Drawn in camera space, untrimmed.</source>
        <translation>Affiche les directions que le suivi explore : la demi-sphère pour Azimut+Élévation, l’anneau d’horizon pour Azimut. Dessinées dans l’espace de la caméra, sans correction.</translation>
    </message>
    <message>
        <source>Speakers:</source>
        <translation>Locuteurs :</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>Azimut</translation>
    </message>
    <message>
        <source>Azimuth only, searched on a fine ring at zero elevation, so the dot stays on the horizon. Switching restarts the tracker.</source>
        <translation>Azimut seul, cherché sur un anneau fin à élévation nulle : le point reste sur l’horizon. Changer redémarre le suivi.</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>Azimut+Élévation</translation>
    </message>
    <message>
        <source>Azimuth and elevation together, over the half-sphere. The default. Switching restarts the tracker.</source>
        <translation>Azimut et élévation ensemble, sur la demi-sphère. Par défaut. Changer redémarre le suivi.</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no azimuth-ring search. Rebuild it with build.bat wasm.</source>
        <translation>Cette version de vmblock_tarkels.vmp2 n’a pas de recherche sur l’anneau d’azimut. Reconstruisez-la avec build.bat wasm.</translation>
    </message>
    <message>
        <source>An azimuth-only search scans the horizon of the array, which for an array on the ceiling is the ceiling itself, so this kit searches azimuth and elevation only.</source>
        <translation>Une recherche en azimut seul balaie l’horizon de l’antenne, qui pour une antenne au plafond est le plafond lui-même ; ce kit cherche donc uniquement en azimut et élévation.</translation>
    </message>
    <message>
        <source>Hold:</source>
        <translation>Maintien :</translation>
    </message>
    <message>
        <source>How long a new direction must last before the dot follows it. Longer holds a talker steadier but follows a new talker later. Off shows the tracker&apos;s own output.</source>
        <translation>Durée pendant laquelle une nouvelle direction doit persister avant que le point la suive. Plus long tient un locuteur plus stable mais suit plus tard un nouveau locuteur. Désactivé montre la sortie propre du suivi.</translation>
    </message>
    <message>
        <source>This build of vmblock_tarkels.vmp2 has no hold. Rebuild it with build.bat wasm.</source>
        <translation>Cette version de vmblock_tarkels.vmp2 n’a pas de maintien. Reconstruisez-la avec build.bat wasm.</translation>
    </message>
    <message>
        <source>click the talker</source>
        <translation>cliquez sur le locuteur</translation>
    </message>
    <message>
        <source>Clicked direction:</source>
        <translation>Direction cliquée :</translation>
    </message>
    <message>
        <source>Click a talker in the picture to mark the direction; the coordinate is copied ready to paste into an Audacity label. Right-click clears the mark.</source>
        <translation>Cliquez sur un locuteur dans l’image pour marquer sa direction ; la coordonnée est copiée, prête à coller dans une étiquette Audacity. Un clic droit efface la marque.</translation>
    </message>
    <message>
        <source>DoA engine init failed: {err}</source>
        <translation>Échec de l’initialisation du moteur DoA : {err}</translation>
    </message>
    <message>
        <source>copied</source>
        <translation>copié</translation>
    </message>
    <message>
        <source>Starting Camera…</source>
        <translation>Démarrage de la caméra…</translation>
    </message>
    <message>
        <source>Velmora Raw not detected.</source>
        <translation>Velmora Raw non détecté.</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. No dot is drawn until calibrate_camera.sh measures the camera again.</source>
        <translation>L&apos;étalonnage de caméra {file} ne peut pas être utilisé : {reason}. Aucun point n&apos;est dessiné tant que calibrate_camera.sh n&apos;a pas mesuré la caméra à nouveau.</translation>
    </message>
</context>
<context>
    <name>DoaSphereWidget</name>
    <message>
        <source>Auto-steered</source>
        <translation>Orientation automatique</translation>
    </message>
</context>
<context>
    <name>DoaWindow</name>
    <message>
        <source>HORIZ: {horiz}°    ELEV: {elev}°</source>
        <translation>HORIZ : {horiz}°    ÉLÉV : {elev}°</translation>
    </message>
    <message>
        <source>DoA</source>
        <translation>DoA</translation>
    </message>
    <message>
        <source>Opening mic…</source>
        <translation>Ouverture du micro…</translation>
    </message>
    <message>
        <source>Algorithm:</source>
        <translation>Algorithme :</translation>
    </message>
    <message>
        <source>Standard (4-mic)</source>
        <translation>Standard (4 micros)</translation>
    </message>
    <message>
        <source>Light (3-mic)</source>
        <translation>Léger (3 micros)</translation>
    </message>
    <message>
        <source>Which direction-of-arrival (DoA) estimator drives the view. Standard: 4-mic (W/X/Y/Z), finds azimuth and elevation. Light: 3-mic (W/X/Y), azimuth only and much cheaper. Switching reopens the DoA stream.</source>
        <translation>L’estimateur de direction d’arrivée (DoA) qui pilote la vue. Standard : 4 micros (W/X/Y/Z), trouve l’azimut et l’élévation. Léger : 3 micros (W/X/Y), azimut seul et bien moins coûteux. Changer rouvre le flux DoA.</translation>
    </message>
    <message>
        <source>Azimuth</source>
        <translation>Azimut</translation>
    </message>
    <message>
        <source>Azimuth only (elevation forced to the equator). The default. Toggling reopens the DoA stream.</source>
        <translation>Azimut seul (élévation ramenée à l’équateur). Par défaut. Basculer rouvre le flux DoA.</translation>
    </message>
    <message>
        <source>Azimuth+Elevation</source>
        <translation>Azimut+Élévation</translation>
    </message>
    <message>
        <source>Azimuth and elevation together. Toggling reopens the DoA stream.</source>
        <translation>Azimut et élévation ensemble. Basculer rouvre le flux DoA.</translation>
    </message>
    <message>
        <source>Azimuth: —    Elevation: —</source>
        <translation>Azimut : —    Élévation : —</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>En direct</translation>
    </message>
    <message>
        <source>Device lookup failed: {error}</source>
        <translation>Échec de la recherche du périphérique : {error}</translation>
    </message>
    <message>
        <source>No Velmora Raw mic detected — plug one in.</source>
        <translation>Aucun micro Velmora Raw détecté — branchez-en un.</translation>
    </message>
    <message>
        <source>Mic in use with incompatible settings — {error}</source>
        <translation>Micro déjà utilisé avec des réglages incompatibles — {error}</translation>
    </message>
    <message>
        <source>Failed to start DoA stream: {error_type}: {error}</source>
        <translation>Impossible de démarrer le flux DoA : {error_type} : {error}</translation>
    </message>
    <message>
        <source>DoA error: {error_type}: {error}</source>
        <translation>Erreur DoA : {error_type} : {error}</translation>
    </message>
    <message>
        <source>the input device stopped delivering sound</source>
        <translation>le périphérique d&apos;entrée ne fournit plus de son</translation>
    </message>
</context>
<context>
    <name>DodCalibrationDialog</name>
    <message>
        <source>Generate Vavoroziziv Uzizevirar Calibration</source>
        <translation>Générer un étalonnage Vavoroziziv Uzizevirar</translation>
    </message>
    <message>
        <source>e.g. My Device</source>
        <translation>p. ex. Mon appareil</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>Parcourir…</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>3QUEST take:</source>
        <translation>Prise 3QUEST :</translation>
    </message>
    <message>
        <source>Capsules:</source>
        <translation>Capsules :</translation>
    </message>
    <message>
        <source>Save as:</source>
        <translation>Enregistrer sous :</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Générer</translation>
    </message>
    <message>
        <source>Pick a standard 3QUEST take of the device (its folder holds the _dut, _reference and _labels files) and tick the capsules to use. The array, the omni, the talker&apos;s direction and the tonal curve are measured from the take. It takes a minute or two.</source>
        <translation>Choisissez une prise 3QUEST standard de l’appareil (son dossier contient les fichiers _dut, _reference et _labels) et cochez les capsules à utiliser. Le réseau, l’omni, la direction du locuteur et la courbe tonale sont mesurés à partir de la prise. Cela prend une à deux minutes.</translation>
    </message>
    <message>
        <source>3QUEST take folder</source>
        <translation>Dossier de la prise 3QUEST</translation>
    </message>
    <message>
        <source>device (_dut.wav)</source>
        <translation>appareil (_dut.wav)</translation>
    </message>
    <message>
        <source>reference (_reference.wav)</source>
        <translation>référence (_reference.wav)</translation>
    </message>
    <message>
        <source>labels (_labels.txt)</source>
        <translation>étiquettes (_labels.txt)</translation>
    </message>
    <message>
        <source>Not a 3QUEST take: no {missing}.</source>
        <translation>Pas une prise 3QUEST : aucun fichier {missing}.</translation>
    </message>
    <message>
        <source>{dut}: {n} channels</source>
        <translation>{dut} : {n} canaux</translation>
    </message>
    <message>
        <source>Cannot read {dut}: {error}</source>
        <translation>Impossible de lire {dut} : {error}</translation>
    </message>
    <message>
        <source>Save calibration as</source>
        <translation>Enregistrer l’étalonnage sous</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Étalonnages Vavoroziziv Uzizevirar (*.dod)</translation>
    </message>
    <message>
        <source>Tick {counts} capsules.</source>
        <translation>Cochez {counts} capsules.</translation>
    </message>
</context>
<context>
    <name>DodCalibrationProgress</name>
    <message>
        <source>Generate Calibration</source>
        <translation>Générer l’étalonnage</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}…</source>
        <translation>Étalonnage de {name} à partir de {take}…</translation>
    </message>
    <message>
        <source>Calibrating {name} from {take}… {s} s</source>
        <translation>Étalonnage de {name} à partir de {take}… {s} s</translation>
    </message>
    <message>
        <source>Loading the take… {percent}%</source>
        <translation>Chargement de la prise… {percent} %</translation>
    </message>
    <message>
        <source>Measuring the beam… {percent}%</source>
        <translation>Mesure du faisceau… {percent} %</translation>
    </message>
    <message>
        <source>Measuring the front signature… {percent}%</source>
        <translation>Mesure de la signature avant… {percent} %</translation>
    </message>
    <message>
        <source>Measuring talker levels… {percent}%</source>
        <translation>Mesure des niveaux du locuteur… {percent} %</translation>
    </message>
    <message>
        <source>Measuring the noise field… {percent}%</source>
        <translation>Mesure du champ de bruit… {percent} %</translation>
    </message>
    <message>
        <source>Writing the calibration… {percent}%</source>
        <translation>Écriture de l’étalonnage… {percent} %</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Annulation…</translation>
    </message>
</context>
<context>
    <name>DuntUpdateDialog</name>
    <message>
        <source>Dunt Firmware Update</source>
        <translation>Mise à jour du micrologiciel Dunt</translation>
    </message>
    <message>
        <source>&lt;p&gt;To update the Dunt&apos;s firmware ({fw_name}):&lt;/p&gt;&lt;ol&gt;&lt;li&gt;Hold down the “+” (volume up) button on Dunt while you plug it into your computer&apos;s USB port. After it is plugged in, you can release the button.&lt;/li&gt;&lt;li&gt;Click on “Connect to Dunt” — the “USB JTAG/serial debug unit” port is found automatically.&lt;/li&gt;&lt;li&gt;Click on “Update Dunt” to flash the newest firmware version.&lt;/li&gt;&lt;li&gt;Wait for the message “Flashing successful” to appear, then unplug your Dunt.&lt;/li&gt;&lt;/ol&gt;</source>
        <translation>&lt;p&gt;Pour mettre à jour le micrologiciel du Dunt ({fw_name}) :&lt;/p&gt;&lt;ol&gt;&lt;li&gt;Maintenez enfoncé le bouton « + » (volume +) du Dunt pendant que vous le branchez sur un port USB de votre ordinateur. Une fois le Dunt branché, vous pouvez relâcher le bouton.&lt;/li&gt;&lt;li&gt;Cliquez sur « Se connecter au Dunt » — le port « USB JTAG/serial debug unit » est trouvé automatiquement.&lt;/li&gt;&lt;li&gt;Cliquez sur « Mettre à jour le Dunt » pour flasher la dernière version du micrologiciel.&lt;/li&gt;&lt;li&gt;Attendez que le message « Flashage réussi » s’affiche, puis débranchez votre Dunt.&lt;/li&gt;&lt;/ol&gt;</translation>
    </message>
    <message>
        <source>Connect to Dunt</source>
        <translation>Se connecter au Dunt</translation>
    </message>
    <message>
        <source>Update Dunt</source>
        <translation>Mettre à jour le Dunt</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>No bundled Dunt firmware image was found. Please reinstall the application.</source>
        <translation>Aucune image de micrologiciel Dunt fournie avec l’application n’a été trouvée. Réinstallez l’application.</translation>
    </message>
    <message>
        <source>Looking for the Dunt bootloader…</source>
        <translation>Recherche du chargeur d’amorçage du Dunt…</translation>
    </message>
    <message>
        <source>No “USB JTAG/serial debug unit” port found. Make sure you held the “+” (volume up) button while plugging the Dunt in, then try again.</source>
        <translation>Aucun port « USB JTAG/serial debug unit » trouvé. Vérifiez que vous avez maintenu le bouton « + » (volume +) enfoncé en branchant le Dunt, puis réessayez.</translation>
    </message>
    <message>
        <source>Connection failed: {error}</source>
        <translation>Échec de la connexion : {error}</translation>
    </message>
    <message>
        <source>Flashing {fw_name}… do not unplug the device.</source>
        <translation>Flashage de {fw_name}… ne débranchez pas l’appareil.</translation>
    </message>
    <message>
        <source>Flashing failed: {error}</source>
        <translation>Échec du flashage : {error}</translation>
    </message>
    <message>
        <source>Flashing successful — you can unplug your Dunt now, then plug it back in normally.</source>
        <translation>Flashage réussi — vous pouvez maintenant débrancher votre Dunt, puis le rebrancher normalement.</translation>
    </message>
</context>
<context>
    <name>EchoReferencePane</name>
    <message>
        <source>AEC Speaker Playback (Echo Reference):</source>
        <translation>Lecture du haut-parleur AEC (référence d’écho) :</translation>
    </message>
    <message>
        <source>Load Audio File…</source>
        <translation>Charger un fichier audio…</translation>
    </message>
    <message>
        <source>Load Sample Audio</source>
        <translation>Charger un audio d’exemple</translation>
    </message>
    <message>
        <source>Pick a ready-made AEC Speaker Playback: speech or pink noise.</source>
        <translation>Choisir une lecture du haut-parleur AEC toute prête : parole ou bruit rose.</translation>
    </message>
    <message>
        <source>Pick the audio the AEC Speaker plays while you record. The echo-cancelling track removes it from the mics.</source>
        <translation>Choisissez l’audio que le haut-parleur AEC joue pendant l’enregistrement. La piste d’annulation d’écho le retire des micros.</translation>
    </message>
    <message>
        <source>Remove the AEC Speaker Playback.</source>
        <translation>Supprimer la lecture du haut-parleur AEC.</translation>
    </message>
    <message>
        <source>(this file has no AEC Speaker Playback channel)</source>
        <translation>(ce fichier n’a pas de canal de lecture du haut-parleur AEC)</translation>
    </message>
    <message>
        <source>(load the audio the AEC Speaker will play while you record)</source>
        <translation>(chargez l’audio que le haut-parleur AEC jouera pendant l’enregistrement)</translation>
    </message>
    <message>
        <source>(no AEC Speaker Playback)</source>
        <translation>(aucune lecture du haut-parleur AEC)</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>Lecture de {name}…</translation>
    </message>
</context>
<context>
    <name>EqDialog</name>
    <message>
        <source>Peaking</source>
        <translation>En cloche</translation>
    </message>
    <message>
        <source>Low shelf</source>
        <translation>Plateau bas</translation>
    </message>
    <message>
        <source>High shelf</source>
        <translation>Plateau haut</translation>
    </message>
    <message>
        <source>Low-pass</source>
        <translation>Passe-bas</translation>
    </message>
    <message>
        <source>High-pass</source>
        <translation>Passe-haut</translation>
    </message>
    <message>
        <source>Notch</source>
        <translation>Réjecteur</translation>
    </message>
    <message>
        <source>Band-pass</source>
        <translation>Passe-bande</translation>
    </message>
    <message>
        <source>EQ</source>
        <translation>Égaliseur</translation>
    </message>
    <message>
        <source>How many stages run, from the first; the others are kept but bypassed.</source>
        <translation>Nombre d’étages actifs, à partir du premier ; les autres sont conservés mais contournés.</translation>
    </message>
    <message>
        <source>Master gain:</source>
        <translation>Gain principal :</translation>
    </message>
    <message>
        <source>Active stages:</source>
        <translation>Étages actifs :</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Frequency (Hz)</source>
        <translation>Fréquence (Hz)</translation>
    </message>
    <message>
        <source>Gain (dB)</source>
        <translation>Gain (dB)</translation>
    </message>
    <message>
        <source>Q</source>
        <translation>Q</translation>
    </message>
    <message>
        <source>Flat</source>
        <translation>Neutre</translation>
    </message>
    <message>
        <source>No stage and no master gain: the EQ is bypassed.</source>
        <translation>Aucun étage ni gain principal : l’égaliseur est contourné.</translation>
    </message>
    <message>
        <source>Copy Coefficients</source>
        <translation>Copier les coefficients</translation>
    </message>
    <message>
        <source>Copy the biquads as a C array, at {rate} Hz, for firmware.</source>
        <translation>Copier les biquads sous forme de tableau C, à {rate} Hz, pour le firmware.</translation>
    </message>
</context>
<context>
    <name>EqParamButton</name>
    <message>
        <source>{summary} - Edit...</source>
        <translation>{summary} - Modifier...</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>1 stage</source>
        <translation>1 étage</translation>
    </message>
    <message>
        <source>{n} stages</source>
        <translation>{n} étages</translation>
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
        <translation>■ Arrêter</translation>
    </message>
    <message>
        <source>● Record</source>
        <translation>● Enregistrer</translation>
    </message>
    <message>
        <source>Export Raw Audio and Video…</source>
        <translation>Exporter l’audio brut et la vidéo…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk, together with the DoA camera video and its sync file. The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>Enregistrer sur le disque l’enregistrement multicanal brut, avec la vidéo de la caméra DoA et son fichier de synchronisation. Les sorties traitées des pistes ne sont pas enregistrées ici -- utilisez pour cela « Exporter la piste » de chaque piste.</translation>
    </message>
    <message>
        <source>Export Raw Audio…</source>
        <translation>Exporter l’audio brut…</translation>
    </message>
    <message>
        <source>Save the raw multichannel recording to disk. The file holds the chosen hardware&apos;s channel count (6 for Grellis, 2 for VMQ2210, 12 for External). The tracks&apos; processed outputs are not saved here -- use each track&apos;s own Export Track for those.</source>
        <translation>Enregistrer sur le disque l’enregistrement multicanal brut. Le fichier contient le nombre de canaux du matériel choisi (6 pour Grellis, 2 pour VMQ2210, 12 pour External). Les sorties traitées des pistes ne sont pas enregistrées ici -- utilisez pour cela « Exporter la piste » de chaque piste.</translation>
    </message>
    <message>
        <source>Each recording keeps at least one track</source>
        <translation>Chaque enregistrement garde au moins une piste</translation>
    </message>
    <message>
        <source>Remove this track</source>
        <translation>Supprimer cette piste</translation>
    </message>
    <message>
        <source>Tarkel:</source>
        <translation>Tarkel :</translation>
    </message>
    <message>
        <source>+ Add Track</source>
        <translation>+ Ajouter une piste</translation>
    </message>
    <message>
        <source>Close this recording</source>
        <translation>Fermer cet enregistrement</translation>
    </message>
    <message>
        <source>Swap Recording…</source>
        <translation>Remplacer l’enregistrement…</translation>
    </message>
    <message>
        <source>Swap this recording for another file, keeping the Tarkel and every track&apos;s settings. The file must suit them: same channel count, and a sample rate every track can still run at.</source>
        <translation>Remplacer cet enregistrement par un autre fichier, en conservant le Tarkel et les réglages de chaque piste. Le fichier doit leur convenir : même nombre de canaux, et une fréquence d’échantillonnage à laquelle chaque piste peut encore fonctionner.</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Dupliquer</translation>
    </message>
    <message>
        <source>Duplicate this recording</source>
        <translation>Dupliquer cet enregistrement</translation>
    </message>
    <message>
        <source>Duplicate this recording: a copy with its Tarkel, section and every track&apos;s settings, added right below it.</source>
        <translation>Dupliquer cet enregistrement : une copie avec son Tarkel, sa section et les réglages de chaque piste, ajoutée juste en dessous.</translation>
    </message>
    <message>
        <source>Section:</source>
        <translation>Section :</translation>
    </message>
    <message>
        <source>Restrict every track of this recording to the selected section. Detected from a matching Audacity *_labels.txt next to the .wav.</source>
        <translation>Limiter chaque piste de cet enregistrement à la section choisie. Détectée à partir d’un fichier Audacity *_labels.txt correspondant à côté du .wav.</translation>
    </message>
    <message>
        <source>Open the DoA window for this recording — live while recording, or offline replay for a loaded recording that was saved with its DoA video.</source>
        <translation>Ouvrir la fenêtre DoA pour cet enregistrement — en direct pendant l’enregistrement, ou en relecture hors ligne pour un enregistrement chargé sauvegardé avec sa vidéo DoA.</translation>
    </message>
    <message>
        <source>Ambisonics</source>
        <translation>Ambisonie</translation>
    </message>
    <message>
        <source>Listen to this Pellow recording from inside a 3D view of the room, on headphones: the sound turns as you look around.</source>
        <translation>Écouter cet enregistrement Pellow depuis l’intérieur d’une vue 3D de la pièce, au casque : le son tourne quand vous regardez autour de vous.</translation>
    </message>
    <message>
        <source>Transcription</source>
        <translation>Transcription</translation>
    </message>
    <message>
        <source>Transcribe every track of this recording, and score each one&apos;s word error rate against a reference text.</source>
        <translation>Transcrire chaque piste de cet enregistrement et évaluer le taux d’erreur de mots de chacune par rapport à un texte de référence.</translation>
    </message>
    <message>
        <source>Start capturing raw audio from the selected input device at its native rate. Records every device channel; Save trims to the chosen hardware&apos;s channel count.</source>
        <translation>Commencer la capture de l’audio brut depuis le périphérique d’entrée choisi, à sa fréquence native. Enregistre tous les canaux du périphérique ; l’enregistrement du fichier les réduit au nombre de canaux du matériel choisi.</translation>
    </message>
</context>
<context>
    <name>LicensesDialog</name>
    <message>
        <source>Third-Party Licenses</source>
        <translation>Licences tierces</translation>
    </message>
    <message>
        <source>THIRD_PARTY_LICENSES.txt could not be located. Please reinstall the application or contact {support_email}.</source>
        <translation>THIRD_PARTY_LICENSES.txt est introuvable. Réinstallez l’application ou contactez {support_email}.</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>Audio Processing Library</source>
        <translation>Bibliothèque de traitement audio</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Failed to open {filename}: {error}</source>
        <translation>Impossible d’ouvrir {filename} : {error}</translation>
    </message>
    <message>
        <source>Load error ({name}): {msg}</source>
        <translation>Erreur de chargement ({name}) : {msg}</translation>
    </message>
    <message>
        <source>Recording error ({name}): {msg}</source>
        <translation>Erreur d’enregistrement ({name}) : {msg}</translation>
    </message>
    <message>
        <source>Error processing {job}: {msg}</source>
        <translation>Erreur lors du traitement de {job} : {msg}</translation>
    </message>
    <message>
        <source>Export failed: {error}</source>
        <translation>Échec de l’exportation : {error}</translation>
    </message>
    <message>
        <source>Velmora Tarkel Interface v{version}</source>
        <translation>Velmora Tarkel Interface v{version}</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <translation>Spectrogramme</translation>
    </message>
    <message>
        <source>Toggle spectrogram view (log frequency, 40 Hz – Nyquist)</source>
        <translation>Afficher ou masquer le spectrogramme (fréquence logarithmique, 40 Hz – Nyquist)</translation>
    </message>
    <message>
        <source>Automatic &amp;Normalization</source>
        <translation>&amp;Normalisation automatique</translation>
    </message>
    <message>
        <source>Processing {job}: chunk {idx}/{n_chunks}</source>
        <translation>Traitement de {job} : bloc {idx}/{n_chunks}</translation>
    </message>
    <message>
        <source>{job} ready</source>
        <translation>{job} prêt</translation>
    </message>
    <message>
        <source>{job}: {msg}</source>
        <translation>{job} : {msg}</translation>
    </message>
    <message>
        <source>Playback is unavailable while recording — stop the recorder first.</source>
        <translation>La lecture est impossible pendant l’enregistrement — arrêtez d’abord l’enregistreur.</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Lecture</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pause</translation>
    </message>
    <message>
        <source>{basename}: {source}  ▶  from {time_seconds:.3f} s</source>
        <translation>{basename} : {source}  ▶  depuis {time_seconds:.3f} s</translation>
    </message>
    <message>
        <source>Processing: {source}… (10s chunks)</source>
        <translation>Traitement : {source}… (blocs de 10 s)</translation>
    </message>
    <message>
        <source>Loading {basename}… {pct:.0f}%</source>
        <translation>Chargement de {basename}… {pct:.0f} %</translation>
    </message>
    <message>
        <source>Loaded {basename}.</source>
        <translation>{basename} chargé.</translation>
    </message>
    <message>
        <source>Couldn&apos;t list the audio devices: {error}</source>
        <translation>Impossible de lister les périphériques audio : {error}</translation>
    </message>
    <message>
        <source>Same as Output</source>
        <translation>Identique à la sortie</translation>
    </message>
    <message>
        <source>AEC Speaker:</source>
        <translation>Haut-parleur AEC :</translation>
    </message>
    <message>
        <source>Software update only works in the installed build, not when running from source.</source>
        <translation>La mise à jour du logiciel ne fonctionne que dans la version installée, pas lors d’une exécution depuis les sources.</translation>
    </message>
    <message>
        <source>No benchmark results found.</source>
        <translation>Aucun résultat de benchmark trouvé.</translation>
    </message>
    <message>
        <source>Could not open {path}: {error}</source>
        <translation>Impossible d’ouvrir {path} : {error}</translation>
    </message>
    <message>
        <source>Log file not found: {path}</source>
        <translation>Fichier journal introuvable : {path}</translation>
    </message>
    <message>
        <source>Failed to open log file: {error}</source>
        <translation>Impossible d’ouvrir le fichier journal : {error}</translation>
    </message>
    <message>
        <source>Settings file not found: {path}</source>
        <translation>Fichier de paramètres introuvable : {path}</translation>
    </message>
    <message>
        <source>Failed to open settings file: {error}</source>
        <translation>Impossible d’ouvrir le fichier de paramètres : {error}</translation>
    </message>
    <message>
        <source>Drag .wav or .flac onto the window to load</source>
        <translation>Glissez un fichier .wav ou .flac sur la fenêtre pour le charger</translation>
    </message>
    <message>
        <source>Live Recording</source>
        <translation>Enregistrement en direct</translation>
    </message>
    <message>
        <source>Benchmark Platform:</source>
        <translation>Plateforme de benchmark :</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>Entrée :</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>Sortie :</translation>
    </message>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>Glissez un fichier .wav ou .flac ici
ou cliquez sur Charger un enregistrement</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>Load &amp;Sample Recording</source>
        <translation>Charger un enregistrement d’&amp;exemple</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>&amp;Languages</source>
        <translation>&amp;Langues</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>O&amp;utils</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>&amp;User Manuals</source>
        <translation>&amp;Manuels d’utilisation</translation>
    </message>
    <message>
        <source>&amp;Debug</source>
        <translation>&amp;Débogage</translation>
    </message>
    <message>
        <source>&amp;Load Recording…</source>
        <translation>&amp;Charger un enregistrement…</translation>
    </message>
    <message>
        <source>Load one or more .wav or .flac files.</source>
        <translation>Charger un ou plusieurs fichiers .wav ou .flac.</translation>
    </message>
    <message>
        <source>Load &amp;Plugin…</source>
        <translation>Charger un &amp;plugin…</translation>
    </message>
    <message>
        <source>Load one or more plugin Tarkels from .vmp / .vmp2 plugin files, or from a .zip / .tar.bz2 archive holding one.</source>
        <translation>Charger un ou plusieurs Tarkels en plugin depuis des fichiers .vmp / .vmp2, ou depuis une archive .zip / .tar.bz2 qui en contient un.</translation>
    </message>
    <message>
        <source>Open Plugins &amp;Folder</source>
        <translation>Ouvrir le &amp;dossier des plugins</translation>
    </message>
    <message>
        <source>Open the folder the app loads .vmp plugins from in the file explorer.</source>
        <translation>Ouvrir dans l’explorateur de fichiers le dossier d’où l’application charge les plugins .vmp.</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>Charger un étalonnage Vavoroziziv Uzizevirar (&amp;C)…</translation>
    </message>
    <message>
        <source>Load .dod calibrations for this session; those in the calibrations folder load at every start.</source>
        <translation>Charger des étalonnages .dod pour cette session ; ceux du dossier des étalonnages se chargent à chaque démarrage.</translation>
    </message>
    <message>
        <source>Open &amp;Vavoroziziv Uzizevirar Folder</source>
        <translation>Ouvrir le dossier &amp;Vavoroziziv Uzizevirar</translation>
    </message>
    <message>
        <source>Open the folder of your Vavoroziziv Uzizevirar calibrations, which load at every start, in the file explorer.</source>
        <translation>Ouvrir dans l’explorateur de fichiers le dossier de vos étalonnages Vavoroziziv Uzizevirar, chargés à chaque démarrage.</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>Quit the application.</source>
        <translation>Quitter l’application.</translation>
    </message>
    <message>
        <source>Peak-normalize each processed track for display so its waveform fills the ±1 range. When off, tracks display at their raw output amplitude. Exported .wav files always carry the raw output either way.</source>
        <translation>Normaliser chaque piste traitée sur sa crête pour l’affichage, afin que sa forme d’onde occupe la plage ±1. Désactivé, les pistes s’affichent à l’amplitude brute de leur sortie. Les fichiers .wav exportés contiennent toujours la sortie brute.</translation>
    </message>
    <message>
        <source>&amp;Apply DoA to Recording…</source>
        <translation>&amp;Appliquer la DoA à un enregistrement…</translation>
    </message>
    <message>
        <source>Run direction-of-arrival (DoA) tracking over a recording already on disk. Pick the .wav or the .avi; writes the tracked directions as &lt;name&gt;_doa.txt and the video with the dot drawn on it as &lt;name&gt;_doa.avi. A Pellow recording has no video: pick its .wav for the directions alone. With an Audacity label file &lt;name&gt;.txt beside it, also scores the result and writes &lt;name&gt;_score.png.</source>
        <translation>Exécuter le suivi de direction d’arrivée (DoA) sur un enregistrement déjà sur le disque. Choisissez le .wav ou le .avi ; écrit les directions suivies dans &lt;name&gt;_doa.txt et la vidéo avec le point dessiné dans &lt;name&gt;_doa.avi. Un enregistrement Pellow n’a pas de vidéo : choisissez son .wav pour les seules directions. Avec un fichier d’étiquettes Audacity &lt;name&gt;.txt à côté, évalue aussi le résultat et écrit &lt;name&gt;_score.png.</translation>
    </message>
    <message>
        <source>Generate Vavoroziziv Uzizevirar &amp;Calibration…</source>
        <translation>Générer un étalonnage Vavoroziziv Uzizevirar (&amp;C)…</translation>
    </message>
    <message>
        <source>Measure a device from one of its 3QUEST takes and save the calibration as a .dod file, which the Vavoroziziv Uzizevirar lists.</source>
        <translation>Mesurer un appareil à partir d’une de ses prises 3QUEST et enregistrer l’étalonnage dans un fichier .dod, que le Vavoroziziv Uzizevirar propose.</translation>
    </message>
    <message>
        <source>&amp;Check for Update…</source>
        <translation>&amp;Rechercher une mise à jour…</translation>
    </message>
    <message>
        <source>Ask the Velmora download server whether a newer version of the Tarkel Interface is available.</source>
        <translation>Demander au serveur de téléchargement Velmora si une version plus récente de Tarkel Interface est disponible.</translation>
    </message>
    <message>
        <source>Change&amp;log…</source>
        <translation>&amp;Journal des modifications…</translation>
    </message>
    <message>
        <source>Show the per-version history of changes to the Tarkel Interface.</source>
        <translation>Afficher l’historique des modifications de Tarkel Interface, version par version.</translation>
    </message>
    <message>
        <source>&amp;Third-Party Licenses…</source>
        <translation>Licences &amp;tierces…</translation>
    </message>
    <message>
        <source>Show the open-source notices and license texts of the third-party components bundled with this application.</source>
        <translation>Afficher les mentions open source et les textes de licence des composants tiers fournis avec cette application.</translation>
    </message>
    <message>
        <source>&amp;View Logs</source>
        <translation>&amp;Afficher les journaux</translation>
    </message>
    <message>
        <source>Open the current session&apos;s diagnostic log (application.log) in the default text editor.</source>
        <translation>Ouvrir le journal de diagnostic de la session en cours (application.log) dans l’éditeur de texte par défaut.</translation>
    </message>
    <message>
        <source>&amp;Reload Plugins</source>
        <translation>&amp;Recharger les plugins</translation>
    </message>
    <message>
        <source>Reload every loaded plugin (built-in and .vmp) from disk and invalidate every cached result, so a recompile takes effect without restarting (development channel only).</source>
        <translation>Recharger depuis le disque chaque plugin chargé (intégré et .vmp) et invalider chaque résultat en cache, pour qu’une recompilation prenne effet sans redémarrer (canal de développement uniquement).</translation>
    </message>
    <message>
        <source>&amp;Clear Cache…</source>
        <translation>&amp;Vider le cache…</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models; they download again when next needed (development channel only).</source>
        <translation>Supprimer les enregistrements d’exemple et les modèles de reconnaissance vocale téléchargés ; ils seront téléchargés à nouveau au besoin (canal de développement uniquement).</translation>
    </message>
    <message>
        <source>Open &amp;Benchmark Results</source>
        <translation>Ouvrir les résultats de &amp;benchmark</translation>
    </message>
    <message>
        <source>Open the benchmark results behind each track&apos;s MCPS and memory, in the application that opens CSV files (development channel only).</source>
        <translation>Ouvrir les résultats de benchmark derrière les MCPS et la mémoire de chaque piste, dans l’application qui ouvre les fichiers CSV (canal de développement uniquement).</translation>
    </message>
    <message>
        <source>Open Samples Folder</source>
        <translation>Ouvrir le dossier des exemples</translation>
    </message>
    <message>
        <source>Open the folder downloaded samples are cached in, in the file explorer.</source>
        <translation>Ouvrir dans l’explorateur de fichiers le dossier où sont mis en cache les exemples téléchargés.</translation>
    </message>
    <message>
        <source>View &amp;Settings File</source>
        <translation>Afficher le fichier de &amp;paramètres</translation>
    </message>
    <message>
        <source>Open the user settings file (language, last export folder, ...) in the default text editor.</source>
        <translation>Ouvrir le fichier de paramètres utilisateur (langue, dernier dossier d’exportation, ...) dans l’éditeur de texte par défaut.</translation>
    </message>
    <message>
        <source>Update &amp;Dunt Firmware…</source>
        <translation>Mettre à jour le micrologiciel &amp;Dunt…</translation>
    </message>
    <message>
        <source>Flash the Dunt with the raw firmware the tarkel needs (development channel only).</source>
        <translation>Flasher le Dunt avec le micrologiciel brut dont le tarkel a besoin (canal de développement uniquement).</translation>
    </message>
    <message>
        <source>Open the {name} user manual (PDF).</source>
        <translation>Ouvrir le manuel d’utilisation {name} (PDF).</translation>
    </message>
    <message>
        <source>Load recording(s)</source>
        <translation>Charger des enregistrements</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;WAV files (*.wav);;FLAC files (*.flac);;All files (*)</source>
        <translation>Fichiers audio (*.wav *.flac);;Fichiers WAV (*.wav);;Fichiers FLAC (*.flac);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>  — unsupported sample rate</source>
        <translation>  — fréquence d&apos;échantillonnage non prise en charge</translation>
    </message>
    <message>
        <source>Closed {basename}.</source>
        <translation>{basename} fermé.</translation>
    </message>
    <message>
        <source>Nothing to undo.</source>
        <translation>Rien à annuler.</translation>
    </message>
    <message>
        <source>Can&apos;t undo -- the file is no longer on disk.</source>
        <translation>Annulation impossible -- le fichier n’est plus sur le disque.</translation>
    </message>
    <message>
        <source>Restored {basename}.</source>
        <translation>{basename} restauré.</translation>
    </message>
    <message>
        <source>Can&apos;t undo track -- its recording is no longer open.</source>
        <translation>Impossible de rétablir la piste -- son enregistrement n’est plus ouvert.</translation>
    </message>
    <message>
        <source>Restored track.</source>
        <translation>Piste restaurée.</translation>
    </message>
    <message>
        <source>WDM-KS could not open this device, so it is being captured through WASAPI shared mode via &quot;{wasapi_name}&quot;. Audio now passes through the Windows audio engine instead of bypassing it — you must configure the device manually (sample rate, channel count, and disable enhancements such as Voice Clarity) for correct operation.</source>
        <translation>WDM-KS n’a pas pu ouvrir ce périphérique ; il est donc capturé en mode partagé WASAPI via « {wasapi_name} ». L’audio passe désormais par le moteur audio de Windows au lieu de le contourner — vous devez configurer le périphérique manuellement (fréquence d’échantillonnage, nombre de canaux, et désactiver les améliorations comme Voice Clarity) pour un fonctionnement correct.</translation>
    </message>
    <message>
        <source>One Live Recording at a time — close the current one (its ×) to add another.</source>
        <translation>Un seul enregistrement en direct à la fois — fermez l’actuel (son ×) pour en ajouter un autre.</translation>
    </message>
    <message>
        <source>No input device available. Connect an input device — it appears in the Input dropdown automatically.</source>
        <translation>Aucun périphérique d’entrée disponible. Branchez un périphérique d’entrée — il apparaît automatiquement dans la liste Entrée.</translation>
    </message>
    <message>
        <source>Add a Live Recording. Choose its Tarkel, then click Record.</source>
        <translation>Ajouter un enregistrement en direct. Choisissez son Tarkel, puis cliquez sur Enregistrer.</translation>
    </message>
    <message>
        <source>There is already a Live Recording — close it (its ×) before adding another.</source>
        <translation>Un enregistrement en direct existe déjà — fermez-le (son ×) avant d’en ajouter un autre.</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown.</source>
        <translation>Aucun périphérique d’entrée sélectionné. Choisissez-en un dans la liste Entrée.</translation>
    </message>
    <message>
        <source>{basename}: pick hardware then click ● Record.</source>
        <translation>{basename} : choisissez le matériel puis cliquez sur ● Enregistrer.</translation>
    </message>
    <message>
        <source>Stop playback before recording.</source>
        <translation>Arrêtez la lecture avant d’enregistrer.</translation>
    </message>
    <message>
        <source>Another recorder is already capturing — stop it first.</source>
        <translation>Un autre enregistreur capture déjà — arrêtez-le d’abord.</translation>
    </message>
    <message>
        <source>Couldn&apos;t allocate {n_total} × {n_channels} float32 — reduce RECORDER_MAX_SEC.</source>
        <translation>Impossible d’allouer {n_total} × {n_channels} float32 — réduisez RECORDER_MAX_SEC.</translation>
    </message>
    <message>
        <source>input device</source>
        <translation>périphérique d’entrée</translation>
    </message>
    <message>
        <source>No input device selected. Pick one from the Input dropdown, then try again.</source>
        <translation>Aucun périphérique d’entrée sélectionné. Choisissez-en un dans la liste Entrée, puis réessayez.</translation>
    </message>
    <message>
        <source>Recording {basename} ({n_channels} ch @ {khz:g} kHz, max {max_sec}s) from {device_name}…</source>
        <translation>Enregistrement de {basename} ({n_channels} canaux à {khz:g} kHz, max {max_sec} s) depuis {device_name}…</translation>
    </message>
    <message>
        <source>Nothing to export — render hasn&apos;t completed.</source>
        <translation>Rien à exporter — le rendu n’est pas terminé.</translation>
    </message>
    <message>
        <source>Exported {filename}</source>
        <translation>{filename} exporté</translation>
    </message>
    <message>
        <source>Device rescan failed: {error}</source>
        <translation>Échec de la nouvelle détection des périphériques : {error}</translation>
    </message>
    <message>
        <source>Wait for {basename} to finish loading.</source>
        <translation>Attendez la fin du chargement de {basename}.</translation>
    </message>
    <message>
        <source>Duplicated {basename}.</source>
        <translation>{basename} dupliqué.</translation>
    </message>
    <message>
        <source>{kit} can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>{kit} ne peut pas fonctionner sur {name} ({channels} canaux, {rate} kHz).</translation>
    </message>
    <message>
        <source>Track {n} plays channel {ch}, which {name} doesn&apos;t have ({channels} channels).</source>
        <translation>La piste {n} lit le canal {ch}, que {name} n&apos;a pas ({channels} canaux).</translation>
    </message>
    <message>
        <source>Track {n} ({mode}) can&apos;t run on {name} ({channels} channels, {rate} kHz).</source>
        <translation>La piste {n} ({mode}) ne peut pas fonctionner sur {name} ({channels} canaux, {rate} kHz).</translation>
    </message>
    <message>
        <source>Track {n} runs at {track_rate} kHz, which {name} ({rate} kHz) can&apos;t provide.</source>
        <translation>La piste {n} fonctionne à {track_rate} kHz, ce que {name} ({rate} kHz) ne peut pas fournir.</translation>
    </message>
    <message>
        <source>Swap {basename} for another recording</source>
        <translation>Remplacer {basename} par un autre enregistrement</translation>
    </message>
    <message>
        <source>Can&apos;t swap in this recording</source>
        <translation>Impossible de substituer cet enregistrement</translation>
    </message>
    <message>
        <source>The current recording is unchanged.</source>
        <translation>L&apos;enregistrement actuel reste inchangé.</translation>
    </message>
    <message>
        <source>Swapping in {basename}…</source>
        <translation>Substitution par {basename}…</translation>
    </message>
    <message>
        <source>Choose the AEC Speaker Playback</source>
        <translation>Choisir la lecture du haut-parleur AEC</translation>
    </message>
    <message>
        <source>Audio files (*.wav *.flac);;All files (*)</source>
        <translation>Fichiers audio (*.wav *.flac);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Couldn&apos;t read the AEC Speaker Playback: {error}</source>
        <translation>Impossible de lire la lecture du haut-parleur AEC : {error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record.</source>
        <translation>Lecture du haut-parleur AEC {name} chargée : elle sera jouée pendant l’enregistrement.</translation>
    </message>
    <message>
        <source>(no sample audio available)</source>
        <translation>(aucun extrait audio disponible)</translation>
    </message>
    <message>
        <source>channel {n}</source>
        <translation>canal {n}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback</source>
        <translation>Lecture du haut-parleur AEC</translation>
    </message>
    <message>
        <source>Horizontal angle (°)</source>
        <translation>Angle horizontal (°)</translation>
    </message>
    <message>
        <source>Updated {name} configuration for this track.</source>
        <translation>Configuration {name} mise à jour pour cette piste.</translation>
    </message>
    <message>
        <source>Live monitoring off.</source>
        <translation>Écoute en direct désactivée.</translation>
    </message>
    <message>
        <source>Live monitoring: track not found.</source>
        <translation>Écoute en direct : piste introuvable.</translation>
    </message>
    <message>
        <source>Live monitoring: pick a source first.</source>
        <translation>Écoute en direct : choisissez d’abord une source.</translation>
    </message>
    <message>
        <source>Live monitoring: no factory for &apos;{source}&apos;.</source>
        <translation>Écoute en direct : aucune fabrique pour &apos;{source}&apos;.</translation>
    </message>
    <message>
        <source>Live monitoring (recording): {source}</source>
        <translation>Écoute en direct (enregistrement) : {source}</translation>
    </message>
    <message>
        <source>Live monitoring: no input device selected.</source>
        <translation>Écoute en direct : aucun périphérique d’entrée sélectionné.</translation>
    </message>
    <message>
        <source>Live monitoring: {error}</source>
        <translation>Écoute en direct : {error}</translation>
    </message>
    <message>
        <source>Live monitoring: {source}</source>
        <translation>Écoute en direct : {source}</translation>
    </message>
    <message>
        <source>Live monitoring isn&apos;t available on an echo-cancelling track.</source>
        <translation>L’écoute en direct n’est pas disponible sur une piste à annulation d’écho.</translation>
    </message>
    <message>
        <source>Stop recording before updating the Dunt&apos;s firmware.</source>
        <translation>Arrêtez l’enregistrement avant de mettre à jour le micrologiciel du Dunt.</translation>
    </message>
    <message>
        <source>No input device</source>
        <translation>Aucun périphérique d’entrée</translation>
    </message>
    <message>
        <source>{product_name} detected; more than one Velmora CDC port is connected — unplug the others to switch it to raw mode.</source>
        <translation>{product_name} détecté ; plusieurs ports CDC Velmora sont connectés — débranchez les autres pour le passer en mode brut.</translation>
    </message>
    <message>
        <source>{product_name} detected; no Velmora CDC port found for raw-mode switch.</source>
        <translation>{product_name} détecté ; aucun port CDC Velmora trouvé pour le passage en mode brut.</translation>
    </message>
    <message>
        <source>Switching {product_name} to raw mode on {com_port}…</source>
        <translation>Passage de {product_name} en mode brut sur {com_port}…</translation>
    </message>
    <message>
        <source>Sent &apos;{cmd}&apos; — waiting for {product_name} to re-enumerate…</source>
        <translation>« {cmd} » envoyé — en attente de la réapparition de {product_name}…</translation>
    </message>
    <message>
        <source> Video: {frames} frames, {mb:.0f} MB.</source>
        <translation> Vidéo : {frames} images, {mb:.0f} Mo.</translation>
    </message>
    <message>
        <source>Nothing to export — record first.</source>
        <translation>Rien à exporter — enregistrez d’abord.</translation>
    </message>
    <message>
        <source>Exported {filename} ({n_export} ch, {duration_s:.2f}s).{extra}</source>
        <translation>{filename} exporté ({n_export} canaux, {duration_s:.2f} s).{extra}</translation>
    </message>
    <message>
        <source>Video export failed: {error}.</source>
        <translation>Échec de l’exportation de la vidéo : {error}.</translation>
    </message>
    <message>
        <source>Couldn&apos;t start the AEC Speaker Playback: {error}</source>
        <translation>Impossible de démarrer la lecture du haut-parleur AEC : {error}</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibration failed: no clear echo of the sweep. Is the AEC Speaker on? The playback is left unaligned.</source>
        <translation>Échec de l’étalonnage de la lecture du haut-parleur AEC : aucun écho net du balayage. Le haut-parleur AEC est-il allumé ? La lecture reste non alignée.</translation>
    </message>
    <message>
        <source>AEC Speaker Playback calibrated: the echo reaches the mics {ms:.1f} ms after it plays; the playback now leads the echo by {lead:.1f} ms.</source>
        <translation>Lecture du haut-parleur AEC étalonnée : l’écho atteint les micros {ms:.1f} ms après sa lecture ; la lecture précède désormais l’écho de {lead:.1f} ms.</translation>
    </message>
    <message>
        <source>Load Plugin</source>
        <translation>Charger un plugin</translation>
    </message>
    <message>
        <source>These plugins could not be loaded:

{details}</source>
        <translation>Ces plugins n’ont pas pu être chargés :

{details}</translation>
    </message>
    <message>
        <source>Loaded plugin “{version}” ({n} interface(s)).</source>
        <translation>Plugin « {version} » chargé ({n} interface(s)).</translation>
    </message>
    <message>
        <source>Loaded {count} plugins: {names}.</source>
        <translation>{count} plugins chargés : {names}.</translation>
    </message>
    <message>
        <source>Select plugin(s)</source>
        <translation>Sélectionner un ou plusieurs plugins</translation>
    </message>
    <message>
        <source>Velmora plugin (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;All files (*)</source>
        <translation>Plugin Velmora (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Can&apos;t reload plugins while processing is in progress — try again in a moment.</source>
        <translation>Impossible de recharger les plugins pendant un traitement — réessayez dans un instant.</translation>
    </message>
    <message>
        <source>built-in kits</source>
        <translation>kits intégrés</translation>
    </message>
    <message>
        <source>Reload Plugins</source>
        <translation>Recharger les plugins</translation>
    </message>
    <message>
        <source>Some plugins failed to reload (previous build kept loaded):

{details}</source>
        <translation>Certains plugins n’ont pas pu être rechargés (la version précédente reste chargée) :

{details}</translation>
    </message>
    <message>
        <source>Reloaded: {names}.</source>
        <translation>Rechargé : {names}.</translation>
    </message>
    <message>
        <source>This sample is no longer available online — check for an application update.</source>
        <translation>Cet échantillon n’est plus disponible en ligne — recherchez une mise à jour de l’application.</translation>
    </message>
    <message>
        <source>Downloading samples…</source>
        <translation>Téléchargement des échantillons…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Samples</source>
        <translation>Échantillons</translation>
    </message>
    <message>
        <source>Sample download cancelled.</source>
        <translation>Téléchargement de l’échantillon annulé.</translation>
    </message>
    <message>
        <source>Sample download failed: {error}</source>
        <translation>Échec du téléchargement de l’échantillon : {error}</translation>
    </message>
    <message>
        <source>Failed to open plugins folder: {error}</source>
        <translation>Impossible d’ouvrir le dossier des plugins : {error}</translation>
    </message>
    <message>
        <source>Failed to open the Vavoroziziv Uzizevirar folder: {error}</source>
        <translation>Impossible d’ouvrir le dossier Vavoroziziv Uzizevirar : {error}</translation>
    </message>
    <message>
        <source>Failed to open samples folder: {error}</source>
        <translation>Impossible d’ouvrir le dossier des échantillons : {error}</translation>
    </message>
    <message>
        <source>Load Vavoroziziv Uzizevirar Calibration</source>
        <translation>Charger un étalonnage Vavoroziziv Uzizevirar</translation>
    </message>
    <message>
        <source>Vavoroziziv Uzizevirar calibrations (*.dod)</source>
        <translation>Étalonnages Vavoroziziv Uzizevirar (*.dod)</translation>
    </message>
    <message>
        <source>Calibration loaded: Tarkel &gt; {kits}</source>
        <translation>Étalonnage chargé : Tarkel &gt; {kits}</translation>
    </message>
    <message>
        <source>These calibrations could not be loaded:

{details}</source>
        <translation>Ces étalonnages n’ont pas pu être chargés :

{details}</translation>
    </message>
    <message>
        <source>Stop playback first — the Ambisonics window uses the audio devices itself.</source>
        <translation>Arrêtez d’abord la lecture — la fenêtre Ambisonie utilise elle-même les périphériques audio.</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available — can&apos;t open the Ambisonics window.</source>
        <translation>Le kit Pellow n’est pas disponible — impossible d’ouvrir la fenêtre Ambisonie.</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the Ambisonics window: {error}</source>
        <translation>Impossible d’ouvrir la fenêtre Ambisonie : {error}</translation>
    </message>
    <message>
        <source>{hardware!r} has no 4-channel WXYZ mapping — can&apos;t open DoA window.</source>
        <translation>{hardware!r} n’a pas de correspondance WXYZ à 4 canaux — impossible d’ouvrir la fenêtre DoA.</translation>
    </message>
    <message>
        <source>Close the Transcription windows and wait for any sample download to finish before clearing the cache.</source>
        <translation>Fermez les fenêtres de transcription et attendez la fin de tout téléchargement d’échantillons avant de vider le cache.</translation>
    </message>
    <message>
        <source>Clear Cache</source>
        <translation>Vider le cache</translation>
    </message>
    <message>
        <source>Delete the downloaded sample recordings and speech-to-text models ({size} MB)?

{folders}</source>
        <translation>Supprimer les enregistrements d’échantillons et les modèles de reconnaissance vocale téléchargés ({size} Mo) ?

{folders}</translation>
    </message>
    <message>
        <source>Cache partly cleared: {count} file(s) could not be deleted, e.g. {path}</source>
        <translation>Cache partiellement vidé : {count} fichier(s) n’ont pas pu être supprimés, par ex. {path}</translation>
    </message>
    <message>
        <source>Cache cleared ({size} MB).</source>
        <translation>Cache vidé ({size} Mo).</translation>
    </message>
    <message>
        <source>Opening the Ambisonics window was cancelled.</source>
        <translation>L’ouverture de la fenêtre Ambisonie a été annulée.</translation>
    </message>
    <message>
        <source>Generate Calibration</source>
        <translation>Générer l’étalonnage</translation>
    </message>
    <message>
        <source>{file} already exists. Replace it?</source>
        <translation>{file} existe déjà. Le remplacer ?</translation>
    </message>
    <message>
        <source>Generate Calibration failed</source>
        <translation>Échec de la génération de l’étalonnage</translation>
    </message>
    <message>
        <source>Saved {file}, but it could not be listed: {err}</source>
        <translation>{file} enregistré, mais impossible de l’ajouter à la liste : {err}</translation>
    </message>
    <message>
        <source>Saved {file}.</source>
        <translation>{file} enregistré.</translation>
    </message>
    <message>
        <source>Choose Tarkel &gt; {kit} to use it.</source>
        <translation>Choisissez Tarkel &gt; {kit} pour l’utiliser.</translation>
    </message>
    <message>
        <source>It is listed for this session. Copy it into {folder} to have it at every start, or load it again with File &gt; Load Vavoroziziv Uzizevirar Calibration.</source>
        <translation>Il est disponible pour cette session. Copiez-le dans {folder} pour l’avoir à chaque démarrage, ou chargez-le de nouveau avec Fichier &gt; Charger un étalonnage Vavoroziziv Uzizevirar.</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>(aucun algorithme sélectionné)</translation>
    </message>
    <message>
        <source>no algorithm selected</source>
        <translation>aucun algorithme sélectionné</translation>
    </message>
    <message>
        <source>still rendering — wait for the waveform, then press Update</source>
        <translation>rendu en cours — attendez la forme d’onde, puis appuyez sur Mettre à jour</translation>
    </message>
    <message>
        <source>Wait for the running job to finish first.</source>
        <translation>Attendez la fin de la tâche en cours.</translation>
    </message>
    <message>
        <source>nothing rendered for this track</source>
        <translation>rien n’a été rendu pour cette piste</translation>
    </message>
    <message>
        <source>Apply DoA</source>
        <translation>Appliquer la DoA</translation>
    </message>
    <message>
        <source>Analyzing {name}…</source>
        <translation>Analyse de {name}…</translation>
    </message>
    <message>
        <source>Rendering {name}…</source>
        <translation>Rendu de {name}…</translation>
    </message>
    <message>
        <source>Can&apos;t apply DoA</source>
        <translation>Impossible d&apos;appliquer la DoA</translation>
    </message>
    <message>
        <source>Apply DoA failed</source>
        <translation>Échec de l&apos;application de la DoA</translation>
    </message>
    <message>
        <source>Apply DoA cancelled.</source>
        <translation>Application de la DoA annulée.</translation>
    </message>
    <message>
        <source>Apply DoA to recording</source>
        <translation>Appliquer la DoA à un enregistrement</translation>
    </message>
    <message>
        <source>Recordings (*.wav *.flac *.avi);;Audio files (*.wav *.flac);;Video files (*.avi);;All files (*)</source>
        <translation>Enregistrements (*.wav *.flac *.avi);;Fichiers audio (*.wav *.flac);;Fichiers vidéo (*.avi);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>A Pellow recording needs no video: load it with the Pellow selected as its Tarkel, then try again.</source>
        <translation>Un enregistrement Pellow n&apos;a pas besoin de vidéo : chargez-le avec le Pellow choisi comme Tarkel, puis réessayez.</translation>
    </message>
    <message>
        <source>This recording was made with {kit}, whose camera comes with its plugin. Load that plugin and try again.</source>
        <translation>Cet enregistrement a été fait avec {kit}, dont la caméra est fournie par son plugin. Chargez ce plugin et réessayez.</translation>
    </message>
    <message>
        <source>No camera calibration was found, so the dot can&apos;t be placed on the video.</source>
        <translation>Aucun étalonnage de caméra n&apos;a été trouvé : le point ne peut pas être placé sur la vidéo.</translation>
    </message>
    <message>
        <source>The camera calibration at {path} couldn&apos;t be read.</source>
        <translation>L&apos;étalonnage de caméra {path} n&apos;a pas pu être lu.</translation>
    </message>
    <message>
        <source>The Pellow kit isn&apos;t available, so its recording can&apos;t be analyzed.</source>
        <translation>Le kit Pellow n&apos;est pas disponible : son enregistrement ne peut pas être analysé.</translation>
    </message>
    <message>
        <source>The estimator never found a source. Check that the recording carries the Pellow&apos;s raw W, X, Y and Z channels.</source>
        <translation>L&apos;estimateur n&apos;a trouvé aucune source. Vérifiez que l&apos;enregistrement contient les canaux bruts W, X, Y et Z du Pellow.</translation>
    </message>
    <message>
        <source>The tracker never locked onto a source, so the video has no dot on it. Check that the recording carries the raw microphone channels.</source>
        <translation>Le suivi ne s&apos;est jamais verrouillé sur une source : la vidéo ne porte aucun point. Vérifiez que l&apos;enregistrement contient les canaux bruts des microphones.</translation>
    </message>
    <message>
        <source>This pair had no sync file, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>Cette paire n&apos;avait pas de fichier de synchronisation : la cadence de la vidéo a été estimée d&apos;après son nombre d&apos;images. Le point peut être légèrement en retard sur l&apos;image.</translation>
    </message>
    <message>
        <source>{name} — {locked} tracked updates over {dur:.1f}s.</source>
        <translation>{name} — {locked} mises à jour suivies sur {dur:.1f} s.</translation>
    </message>
    <message>
        <source>Azimuth+Elevation: angular error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>Azimut+élévation : erreur angulaire {err:.1f}° · Détection {det:.0f} % · Fausses alarmes {fa:.0f} %</translation>
    </message>
    <message>
        <source>Azimuth: azimuth error {err:.1f}° · Detection {det:.0f}% · False alarm {fa:.0f}%</source>
        <translation>Azimut : erreur d&apos;azimut {err:.1f}° · Détection {det:.0f} % · Fausses alarmes {fa:.0f} %</translation>
    </message>
    <message>
        <source>Scored against {labels} ({n} labels):</source>
        <translation>Évalué par rapport à {labels} ({n} étiquettes) :</translation>
    </message>
    <message>
        <source>Wrote:</source>
        <translation>Fichiers écrits :</translation>
    </message>
    <message>
        <source>{labels} is beside this recording but holds no readable labels, so the result wasn&apos;t scored. Each line needs a start time, an end time and a direction, tab-separated — for example:
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</source>
        <translation>{labels} se trouve à côté de cet enregistrement mais ne contient aucune étiquette lisible : le résultat n&apos;a pas été évalué. Chaque ligne doit indiquer un début, une fin et une direction, séparés par des tabulations — par exemple :
8.201596	10.296267	(-0.0273, 0.2234, 0.9743)</translation>
    </message>
    <message>
        <source>DoA applied</source>
        <translation>DoA appliquée</translation>
    </message>
    <message>
        <source>DoA applied to {name} — angular error {err:.1f}°, detection {det:.0f}%, false alarm {fa:.0f}%.</source>
        <translation>DoA appliquée à {name} — erreur angulaire {err:.1f}°, détection {det:.0f} %, fausses alarmes {fa:.0f} %.</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values} and {video}.</source>
        <translation>DoA appliquée à {name} — {values} et {video} écrits.</translation>
    </message>
    <message>
        <source>DoA applied to {name} — wrote {values}.</source>
        <translation>DoA appliquée à {name} — {values} écrit.</translation>
    </message>
    <message>
        <source>Loading plugins…</source>
        <translation>Chargement des plugins…</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportation</translation>
    </message>
    <message>
        <source>Exporting {filename}…</source>
        <translation>Exportation de {filename}…</translation>
    </message>
    <message>
        <source>Export of {filename} cancelled.</source>
        <translation>Exportation de {filename} annulée.</translation>
    </message>
    <message>
        <source>This output device isn&apos;t configured for 48 kHz.
To fix this issue:</source>
        <translation>Ce périphérique de sortie n’est pas configuré pour 48 kHz.
Pour corriger ce problème :</translation>
    </message>
    <message>
        <source>  1. Right-click the speaker icon in the taskbar → “Sound settings”.
  2. Click the device under “Output” → “Properties”.
  3. Under “Format”, choose a 48000 Hz option (e.g. “24 bit, 48000 Hz”).</source>
        <translation>  1. Cliquez avec le bouton droit sur l’icône du haut-parleur dans la barre des tâches → « Paramètres du son ».
  2. Cliquez sur le périphérique sous « Sortie » → « Propriétés ».
  3. Sous « Format », choisissez une option à 48000 Hz (p. ex. « 24 bits, 48000 Hz »).</translation>
    </message>
    <message>
        <source>  1. Open Audio MIDI Setup (Applications → Utilities).
  2. Select this device in the sidebar.
  3. Set “Format” to 48000 Hz.</source>
        <translation>  1. Ouvrez Configuration audio et MIDI (Applications → Utilitaires).
  2. Sélectionnez ce périphérique dans la barre latérale.
  3. Réglez « Format » sur 48000 Hz.</translation>
    </message>
    <message>
        <source>  1. Open your sound settings (e.g. pavucontrol, or GNOME/KDE Sound).
  2. Select this device&apos;s output profile.
  3. Choose a 48000 Hz sample rate, or set default-sample-rate = 48000 in your PipeWire / PulseAudio configuration.</source>
        <translation>  1. Ouvrez vos paramètres du son (p. ex. pavucontrol, ou Son de GNOME/KDE).
  2. Sélectionnez le profil de sortie de ce périphérique.
  3. Choisissez une fréquence d’échantillonnage de 48000 Hz, ou réglez default-sample-rate = 48000 dans votre configuration PipeWire / PulseAudio.</translation>
    </message>
    <message>
        <source>Detected &lt;b&gt;{product_name}&lt;/b&gt;, which is not in raw mode.&lt;br&gt;&lt;br&gt;The recorder needs the device in raw mode (12 ch, 48 kHz). Switch it now by sending &lt;code&gt;{cmd}&lt;/code&gt; on {com_port}?&lt;br&gt;&lt;br&gt;The device will reboot and re-enumerate as &quot;Velmora Raw&quot;. If you decline, the device is left out of the Input dropdown.</source>
        <translation>&lt;b&gt;{product_name}&lt;/b&gt; détecté, qui n’est pas en mode brut.&lt;br&gt;&lt;br&gt;L’enregistreur a besoin du périphérique en mode brut (12 canaux, 48 kHz). Le basculer maintenant en envoyant &lt;code&gt;{cmd}&lt;/code&gt; sur {com_port} ?&lt;br&gt;&lt;br&gt;Le périphérique va redémarrer et réapparaître sous le nom « Velmora Raw ». Si vous refusez, le périphérique est retiré de la liste Entrée.</translation>
    </message>
    <message>
        <source>Failed to send &apos;{cmd}&apos;: {error}</source>
        <translation>Impossible d’envoyer « {cmd} » : {error}</translation>
    </message>
    <message>
        <source>Apply DoA writes its results beside {name}, but {folder} can&apos;t be written ({reason}): copy the recording and its sidecars to a folder you can write, such as {home}, and apply DoA to the copy.</source>
        <translation>Appliquer la DoA écrit ses résultats à côté de {name}, mais {folder} n’est pas accessible en écriture ({reason}) : copiez l’enregistrement et ses fichiers annexes dans un dossier où vous pouvez écrire, par exemple {home}, et appliquez la DoA à la copie.</translation>
    </message>
    <message>
        <source>Export processed .wav</source>
        <translation>Exporter le .wav traité</translation>
    </message>
    <message>
        <source>WAV files (*.wav)</source>
        <translation>Fichiers WAV (*.wav)</translation>
    </message>
    <message>
        <source>Sample Rate: {rate}</source>
        <translation>Fréquence d’échantillonnage : {rate}</translation>
    </message>
    <message>
        <source>EQ: On</source>
        <translation>EQ : activé</translation>
    </message>
    <message>
        <source>EQ: Off</source>
        <translation>EQ : désactivé</translation>
    </message>
    <message>
        <source>Recording {n}</source>
        <translation>Enregistrement {n}</translation>
    </message>
    <message>
        <source>Export recording</source>
        <translation>Exporter l’enregistrement</translation>
    </message>
    <message>
        <source>User manual not found: {name}.pdf in {folder} — please reinstall the application.</source>
        <translation>Manuel d’utilisation introuvable : {name}.pdf dans {folder} — veuillez réinstaller l’application.</translation>
    </message>
    <message>
        <source>Failed to open {filename} in {folder}: {error}</source>
        <translation>Impossible d’ouvrir {filename} dans {folder} : {error}</translation>
    </message>
    <message>
        <source>The camera take of {name} can&apos;t be used: {reason}.</source>
        <translation>La prise caméra de {name} est inutilisable : {reason}.</translation>
    </message>
    <message>
        <source>{reason}, so the video timing was estimated from its frame count. The dot may lag the picture slightly.</source>
        <translation>{reason} : la cadence de la vidéo a donc été estimée d&apos;après son nombre d&apos;images. Le point peut être légèrement en retard sur l&apos;image.</translation>
    </message>
    <message>
        <source>{reason}, so the video&apos;s timing is estimated from its frame count.</source>
        <translation>{reason} : la cadence de la vidéo est donc estimée d&apos;après son nombre d&apos;images.</translation>
    </message>
    <message>
        <source>Reading {name}…</source>
        <translation>Lecture de {name}…</translation>
    </message>
    <message>
        <source>AEC Speaker Playback {name} loaded: it plays when you record. {note}</source>
        <translation>Lecture du haut-parleur AEC {name} chargée : elle sera jouée pendant l’enregistrement. {note}</translation>
    </message>
    <message>
        <source>Loaded {basename}: {note}</source>
        <translation>{basename} chargé : {note}</translation>
    </message>
    <message>
        <source>…and {count} more; Help ▸ View Logs lists them all.</source>
        <translation>…et {count} de plus ; Aide ▸ Afficher les journaux les liste tous.</translation>
    </message>
    <message>
        <source>The DoA values were written ({written}), but the video {video} was not.</source>
        <translation>Les valeurs DoA ont été écrites ({written}), mais pas la vidéo {video}.</translation>
    </message>
    <message>
        <source>The earlier {video} is left as it was.</source>
        <translation>Le fichier {video} précédent est laissé tel quel.</translation>
    </message>
    <message>
        <source>Apply DoA stopped on an error that carries no message.</source>
        <translation>L&apos;application de la DoA s&apos;est arrêtée sur une erreur sans message.</translation>
    </message>
    <message>
        <source>{n} of the {total} frames of {video} couldn&apos;t be decoded, so the frame before each is shown in its place.</source>
        <translation>{n} des {total} images de {video} n&apos;ont pas pu être décodées ; l&apos;image qui précède chacune est affichée à sa place.</translation>
    </message>
    <message>
        <source>The camera calibration {file} can&apos;t be used: {reason}. The video shows no dot; measure the camera again with calibrate_camera.sh.</source>
        <translation>L&apos;étalonnage de caméra {file} ne peut pas être utilisé : {reason}. La vidéo ne porte aucun point ; mesurez à nouveau la caméra avec calibrate_camera.sh.</translation>
    </message>
</context>
<context>
    <name>MicStreamStatus</name>
    <message>
        <source>Mic stream failed: {err}</source>
        <translation>Échec du flux micro : {err}</translation>
    </message>
    <message>
        <source>Mic stream failed: {err} — waiting for the device to come back…</source>
        <translation>Échec du flux micro : {err} — en attente du retour du périphérique…</translation>
    </message>
</context>
<context>
    <name>PluginConfigDialog</name>
    <message>
        <source>Configure {name}</source>
        <translation>Configurer {name}</translation>
    </message>
    <message>
        <source>Track Settings</source>
        <translation>Paramètres de la piste</translation>
    </message>
    <message>
        <source>This plugin exposes no configurable parameters.</source>
        <translation>Ce plugin n’expose aucun paramètre configurable.</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Rétablir les valeurs par défaut</translation>
    </message>
    <message>
        <source>(unsupported)</source>
        <translation>(non pris en charge)</translation>
    </message>
    <message>
        <source>Paste (x, y, z) from the DoA window</source>
        <translation>Collez (x, y, z) depuis la fenêtre DoA</translation>
    </message>
    <message>
        <source>Sample Rate:</source>
        <translation>Fréquence d’échantillonnage :</translation>
    </message>
    <message>
        <source>Paste Direction</source>
        <translation>Coller la direction</translation>
    </message>
</context>
<context>
    <name>PolarPatternWindow</name>
    <message>
        <source>Done.</source>
        <translation>Terminé.</translation>
    </message>
    <message>
        <source>Loading the measurement…</source>
        <translation>Chargement de la mesure…</translation>
    </message>
    <message>
        <source>Failed.</source>
        <translation>Échec.</translation>
    </message>
    <message>
        <source>Save Figure</source>
        <translation>Enregistrer la figure</translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation>Image PNG (*.png)</translation>
    </message>
    <message>
        <source>Acoustic Measurements</source>
        <translation>Mesures acoustiques</translation>
    </message>
    <message>
        <source>Stimulus:</source>
        <translation>Stimulus :</translation>
    </message>
    <message>
        <source>Sweep</source>
        <translation>Balayage</translation>
    </message>
    <message>
        <source>A 1 s logarithmic sweep, deconvolved into
impulse responses (vmtools&apos; polar_plot).
A denoiser suppresses a sweep as noise:
judge AI modes under Speech.</source>
        <translation>Un balayage logarithmique de 1 s, déconvolué en
réponses impulsionnelles (polar_plot de vmtools).
Un débruiteur supprime un balayage comme du bruit :
jugez les modes IA sous Parole.</translation>
    </message>
    <message>
        <source>Speech</source>
        <translation>Parole</translation>
    </message>
    <message>
        <source>12 s of speech; the output&apos;s level on the
frames where the speech is active. The track
runs exactly as configured, AI included, so
nonlinear and AI modes can be judged.</source>
        <translation>12 s de parole ; le niveau de la sortie sur les
trames où la parole est active. La piste
tourne exactement comme configurée, IA comprise,
ainsi les modes non linéaires et IA se jugent.</translation>
    </message>
    <message>
        <source>Polar Plot</source>
        <translation>Diagramme polaire</translation>
    </message>
    <message>
        <source>Heatmap</source>
        <translation>Carte thermique</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Sensibilité</translation>
    </message>
    <message>
        <source>Noise PSD</source>
        <translation>DSP du bruit</translation>
    </message>
    <message>
        <source>SNR</source>
        <translation>RSB</translation>
    </message>
    <message>
        <source>Save PNG…</source>
        <translation>Enregistrer en PNG…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>{step} — step {done} of {total}</source>
        <translation>{step} — étape {done} sur {total}</translation>
    </message>
    <message>
        <source>Computing the polar pattern…</source>
        <translation>Calcul du diagramme polaire…</translation>
    </message>
</context>
<context>
    <name>ProcessorPane</name>
    <message>
        <source>(None)</source>
        <translation>(Aucun)</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used as a reference for performance
comparison.</source>
        <translation>Fournit le signal égalisé du microphone
omnidirectionnel, utilisé comme référence
pour comparer les performances.</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing the pure hardware directionality.</source>
        <translation>Fournit le signal égalisé du microphone dipolaire,
montrant la directivité pure du matériel.</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer toward the
speaker&apos;s mouth preserving natural voice quality.</source>
        <translation>Un formateur de faisceau fixe et sans distorsion
orienté vers la bouche du locuteur, qui préserve
le naturel de la voix.</translation>
    </message>
    <message>
        <source>The VMQ2210 Linear Cardioid, after an echo
canceller that removes what the loudspeaker
plays from both microphones.</source>
        <translation>Le VMQ2210 Linear Cardioid, après un annuleur
d’écho qui retire des deux microphones
ce que joue le haut-parleur.</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, maintaining
minimal distortion.</source>
        <translation>Un formateur de faisceau qui change de diagramme
polaire à la volée pour réduire le bruit de fond,
avec une distorsion minimale.</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
remove plosives and maintain minimal distortion.</source>
        <translation>Un formateur de faisceau qui change de diagramme
polaire à la volée pour réduire le bruit de fond,
réglé pour retirer les plosives avec une distorsion minimale.</translation>
    </message>
    <message>
        <source>A beamformer that dynamically switches polar
patterns to minimize background noise, tuned to
better suppress interfering speech.</source>
        <translation>Un formateur de faisceau qui change de diagramme
polaire à la volée pour réduire le bruit de fond,
réglé pour mieux atténuer les voix parasites.</translation>
    </message>
    <message>
        <source>Combines an adaptive beamformer with an AI
denoiser running in parallel to achieve stronger
noise suppression while maintaining low CPU usage.</source>
        <translation>Combine un formateur de faisceau adaptatif et un
débruiteur IA en parallèle pour une réduction du
bruit plus forte avec une faible charge CPU.</translation>
    </message>
    <message>
        <source>An enhanced beamformer, providing stronger
background noise suppression, while introducing
some distortion and artifacts.</source>
        <translation>Un formateur de faisceau renforcé : réduction plus
forte du bruit de fond, au prix d’un peu de
distorsion et d’artefacts.</translation>
    </message>
    <message>
        <source>The fixed beam with nonlinear suppression
on top: stronger background noise
suppression, while introducing some
distortion and artifacts.</source>
        <translation>Le faisceau fixe surmonté d’une atténuation
non linéaire : réduction plus forte du bruit
de fond, au prix d’un peu de
distorsion et d’artefacts.</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone signal,
showcasing pure hardware directionality.</source>
        <translation>Fournit le signal égalisé du microphone dipolaire,
montrant la directivité pure du matériel.</translation>
    </message>
    <message>
        <source>An enhanced beamformer providing stronger
background-noise suppression.</source>
        <translation>Un formateur de faisceau renforcé offrant une
réduction plus forte du bruit de fond.</translation>
    </message>
    <message>
        <source>An anti-speech beamformer that rejects the
wearer&apos;s voice to capture the surrounding
ambient sound.</source>
        <translation>Un formateur de faisceau anti-parole qui rejette
la voix du porteur pour capter l’ambiance
environnante.</translation>
    </message>
    <message>
        <source>A linear beamformer that adapts its directivity
to the surroundings.</source>
        <translation>Un formateur de faisceau linéaire qui adapte
sa directivité à l’environnement.</translation>
    </message>
    <message>
        <source>A fixed beam tuned for speech-to-text: an AI
denoiser guides the beam but is never applied
to the audio, preserving voice fidelity.</source>
        <translation>Un faisceau fixe réglé pour la transcription : un
débruiteur IA guide le faisceau sans jamais être
appliqué au son, ce qui préserve la fidélité de la voix.</translation>
    </message>
    <message>
        <source>The same transcription beam, steering itself
toward the dominant speaker instead of a
fixed angle.</source>
        <translation>Le même faisceau de transcription, qui s’oriente
de lui-même vers le locuteur dominant au lieu
d’un angle fixe.</translation>
    </message>
    <message>
        <source>Raw microphone output without any EQ applied</source>
        <translation>Sortie brute du microphone sans aucune égalisation</translation>
    </message>
    <message>
        <source>Applies an EQ to the raw supercardioid boom mic
sample output. Tuned for a 5cm distance from
the user&apos;s mouth.</source>
        <translation>Applique une égalisation à la sortie brute du micro
perche supercardioïde. Réglé pour une distance de
5 cm de la bouche de l’utilisateur.</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone
signal, used for multiple directions speech
capture or as a reference for performance
comparison.</source>
        <translation>Fournit le signal égalisé du microphone
omnidirectionnel, pour capter la parole dans
plusieurs directions ou servir de référence
pour comparer les performances.</translation>
    </message>
    <message>
        <source>Provides multiple voice pickup options to
capture high-quality audio while reducing
background noise.</source>
        <translation>Propose plusieurs options de captation de la voix
pour un son de haute qualité tout en réduisant
le bruit de fond.</translation>
    </message>
    <message>
        <source>Uses a consistent cardioid left/right pickup
pattern to create a natural sense of space,
ideal for music, room recordings, and other
immersive content.</source>
        <translation>Utilise un diagramme cardioïde gauche/droite
constant pour créer une sensation d’espace naturelle,
idéal pour la musique, les prises de salle et
les autres contenus immersifs.</translation>
    </message>
    <message>
        <source>A nonlinear shotgun beam: stronger off-axis noise
suppression than Linear Shotgun, with an optional AI
denoiser (the AI setting).</source>
        <translation>Un faisceau canon non linéaire : atténuation hors axe
plus forte que Linear Shotgun, avec un débruiteur
IA facultatif (le réglage AI).</translation>
    </message>
    <message>
        <source>The nonlinear shotgun beam with an AI denoiser feeding
the beamformer (side-chain) plus a second AI denoiser
on the output, for the strongest noise suppression.</source>
        <translation>Le faisceau canon non linéaire avec un débruiteur IA
qui alimente le formateur (en chaîne latérale) et un second
débruiteur IA en sortie, pour la réduction du bruit la plus forte.</translation>
    </message>
    <message>
        <source>Control signal, not audio, in the kit&apos;s axes:
the talker&apos;s azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1.</source>
        <translation>Signal de commande, pas du son, dans les axes du kit :
l’azimut du locuteur, 0° selon +Y, positif
vers -X, de -180° à 180° codé de -1 à 1.</translation>
    </message>
    <message>
        <source>Stereo control signal, not audio, in the kit&apos;s
axes. Ch1: azimuth, 0° along +Y, positive
toward -X, -180° to 180° as -1 to 1. Ch2:
elevation, 0° in the X-Y plane, positive toward
+Z, -90° to 90° as -0.5 to 0.5.</source>
        <translation>Signal de commande stéréo, pas du son, dans les axes
du kit. Canal 1 : azimut, 0° selon +Y, positif
vers -X, de -180° à 180° codé de -1 à 1. Canal 2 :
élévation, 0° dans le plan X-Y, positive vers
+Z, de -90° à 90° codée de -0,5 à 0,5.</translation>
    </message>
    <message>
        <source>Two cardioid beams aimed left and right,
rendered as a stereo pair for a natural sense
of width and placement.</source>
        <translation>Deux faisceaux cardioïdes dirigés à gauche et à droite,
rendus en paire stéréo pour une sensation naturelle
de largeur et de placement.</translation>
    </message>
    <message>
        <source>A beamformer that steers itself toward the
dominant speaker instead of a fixed angle,
with no stationary noise suppression.</source>
        <translation>Un formateur de faisceau qui s’oriente de lui-même
vers le locuteur dominant au lieu d’un angle fixe,
sans réduction du bruit stationnaire.</translation>
    </message>
    <message>
        <source>The same self-steering beamformer with
stationary noise suppression added, for
steady background sounds like fans and hum.</source>
        <translation>Le même formateur auto-orienté avec une réduction
du bruit stationnaire, pour les bruits de fond
constants comme les ventilateurs et le ronflement.</translation>
    </message>
    <message>
        <source>Self-steering beam tuned for low CPU cost:
tracks the talker with three microphones and
a lighter steering estimate than the other
autosteering modes, trading some accuracy.</source>
        <translation>Faisceau auto-orienté réglé pour une faible charge CPU :
il suit le locuteur avec trois microphones et
une estimation de direction plus légère que les autres
modes auto-orientés, au prix d’un peu de précision.</translation>
    </message>
    <message>
        <source>A far-field beam for speech-to-text: removes
room reverberation, steers to the talker from
any direction, and suppresses what remains.</source>
        <translation>Un faisceau en champ lointain pour la transcription :
retire la réverbération de la pièce, s’oriente vers le
locuteur dans toutes les directions et atténue le reste.</translation>
    </message>
    <message>
        <source>Combines a nonlinear beamformer with an AI
denoiser running in parallel to achieve
stronger noise suppression while maintaining low
CPU usage.</source>
        <translation>Combine un formateur de faisceau non linéaire et un
débruiteur IA en parallèle pour une réduction
du bruit plus forte avec une faible
charge CPU.</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional microphone signal,
used as a reference for performance comparison.</source>
        <translation>Fournit le signal égalisé du microphone omnidirectionnel,
utilisé comme référence pour comparer les performances.</translation>
    </message>
    <message>
        <source>A narrow, highly directional beamformer that
combines all six microphones to maximize
front-facing speech capture while strongly
suppressing off-axis noise.</source>
        <translation>Un formateur de faisceau étroit et très directif qui
combine les six microphones pour capter au mieux
la parole de face tout en atténuant fortement
le bruit hors axe.</translation>
    </message>
    <message>
        <source>Output of the array&apos;s omni microphone.</source>
        <translation>Sortie du microphone omnidirectionnel du réseau.</translation>
    </message>
    <message>
        <source>Sums the seven cardioid microphones, which
face the room from the ceiling.</source>
        <translation>Additionne les sept microphones cardioïdes,
tournés vers la pièce depuis le plafond.</translation>
    </message>
    <message>
        <source>Output of a single cardioid microphone (Y1).</source>
        <translation>Sortie d’un seul microphone cardioïde (Y1).</translation>
    </message>
    <message>
        <source>Sums all four cardioid microphones to make a
narrower beamformer.</source>
        <translation>Additionne les quatre microphones cardioïdes pour
obtenir un faisceau plus étroit.</translation>
    </message>
    <message>
        <source>Steers the beamformer toward the dominant
speaker.</source>
        <translation>Oriente le formateur de faisceau vers le locuteur
dominant.</translation>
    </message>
    <message>
        <source>Steers the beamformer toward a fixed
azimuth and elevation (degrees, as the
DoA window&apos;s Grid readout gives them).</source>
        <translation>Oriente le formateur de faisceau vers un azimut
et une élévation fixes (en degrés, tels que les
donne l’affichage Grid de la fenêtre DoA).</translation>
    </message>
    <message>
        <source>Output of the array&apos;s first microphone.</source>
        <translation>Sortie du premier microphone du réseau.</translation>
    </message>
    <message>
        <source>Sums all the array&apos;s microphones to make a
narrower beamformer.</source>
        <translation>Additionne tous les microphones du réseau pour
obtenir un faisceau plus étroit.</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple pair, used as
a reference for performance comparison.</source>
        <translation>Fournit le microphone omnidirectionnel égalisé
de la paire de la branche gauche, utilisé comme
référence pour comparer les performances.</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the left temple pair, showcasing the pure
hardware directionality.</source>
        <translation>Fournit le microphone dipolaire égalisé de la paire
de la branche gauche, montrant la directivité
pure du matériel.</translation>
    </message>
    <message>
        <source>A beamformer on both temples steered toward the
wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>Un formateur de faisceau sur les deux branches, dirigé
vers la bouche du porteur pour améliorer la qualité
de sa voix.</translation>
    </message>
    <message>
        <source>A beamformer on the left temple steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>Un formateur de faisceau sur la branche gauche, dirigé
vers la bouche du porteur pour améliorer la qualité
de sa voix.</translation>
    </message>
    <message>
        <source>A beamformer on the left temple that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>Un formateur de faisceau sur la branche gauche qui
rejette la voix du porteur pour capter l’ambiance
environnante.</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge and left temple
steered toward the wearer&apos;s mouth to enhance
the user voice quality.</source>
        <translation>Un formateur de faisceau sur le pont du nez et la branche
gauche, dirigé vers la bouche du porteur pour améliorer
la qualité de sa voix.</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge steered toward
the wearer&apos;s mouth to enhance the user voice
quality.</source>
        <translation>Un formateur de faisceau sur le pont du nez, dirigé
vers la bouche du porteur pour améliorer la qualité
de sa voix.</translation>
    </message>
    <message>
        <source>A beamformer on the nose bridge that rejects
the user voice to capture the surrounding
ambient sound.</source>
        <translation>Un formateur de faisceau sur le pont du nez qui
rejette la voix du porteur pour capter l’ambiance
environnante.</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>Un formateur anti-parole fixe sur la paire de la
branche gauche : rejette la voix du porteur pour
capter l’ambiance environnante.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur sur la paire de la
branche gauche : un annuleur adaptatif avec
32 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the nose bridge pair, used as
a reference for performance comparison.</source>
        <translation>Fournit le microphone omnidirectionnel égalisé
de la paire du pont du nez, utilisé comme
référence pour comparer les performances.</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the nose bridge pair, showcasing the pure
hardware directionality.</source>
        <translation>Fournit le microphone dipolaire égalisé de la paire
du pont du nez, montrant la directivité
pure du matériel.</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>Un formateur anti-parole fixe sur la paire du pont
du nez : rejette la voix du porteur pour
capter l’ambiance environnante.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
nose bridge pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur sur la paire du
pont du nez : un annuleur adaptatif avec
32 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple pair, used
as a reference for performance comparison.</source>
        <translation>Fournit le microphone omnidirectionnel égalisé
de la paire de la branche droite, utilisé
comme référence pour comparer les performances.</translation>
    </message>
    <message>
        <source>Outputs the equalized dipole microphone from
the right temple pair, showcasing the pure
hardware directionality.</source>
        <translation>Fournit le microphone dipolaire égalisé de la paire
de la branche droite, montrant la directivité
pure du matériel.</translation>
    </message>
    <message>
        <source>A fixed, distortionless beamformer on the right
temple&apos;s W/Z pair, steered toward the wearer&apos;s
mouth preserving natural voice quality.</source>
        <translation>Un formateur de faisceau fixe et sans distorsion sur la
paire W/Z de la branche droite, dirigé vers la bouche
du porteur, qui préserve le naturel de la voix.</translation>
    </message>
    <message>
        <source>A robust adaptive beam on the right temple&apos;s
W/Z pair, blending the speech beam with coherence
gain and stationary noise reduction.</source>
        <translation>Un faisceau adaptatif robuste sur la paire W/Z de la
branche droite, qui associe le faisceau de parole à un gain
de cohérence et à une réduction du bruit stationnaire.</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple pair: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>Un formateur anti-parole fixe sur la paire de la
branche droite : rejette la voix du porteur pour
capter l’ambiance environnante.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur sur la paire de la
branche droite : un annuleur adaptatif avec
11 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur sur la paire de la
branche droite : un annuleur adaptatif avec
32 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>A fixed, front-focused beamformer combining
both temple pairs, aimed ahead of the wearer
rather than at their own voice.</source>
        <translation>Un formateur de faisceau fixe orienté vers l’avant qui
combine les paires des deux branches, dirigé devant le
porteur plutôt que vers sa propre voix.</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the left temple, used as a
reference for performance comparison.</source>
        <translation>Fournit le microphone omnidirectionnel égalisé
de la branche gauche, utilisé comme
référence pour comparer les performances.</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>Le faisceau adaptatif à trois micros de la branche gauche
(omni et les deux dipôles) dirigé vers la
bouche du porteur, sans masque d’atténuation.</translation>
    </message>
    <message>
        <source>The left temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>Le faisceau adaptatif à trois micros de la branche gauche
avec le masque de voix propre : autres locuteurs, vent
et bruit de fond atténués autour de la
voix du porteur.</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the left
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>Un formateur anti-parole fixe sur les trois micros de la
branche gauche : rejette la voix du
porteur pour capter l’ambiance.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur sur la
branche gauche : un annuleur adaptatif avec
11 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
left temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur sur la
branche gauche : un annuleur adaptatif avec
32 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>Outputs the equalized omnidirectional
microphone from the right temple, used as a
reference for performance comparison.</source>
        <translation>Fournit le microphone omnidirectionnel égalisé
de la branche droite, utilisé comme
référence pour comparer les performances.</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
(omni and both dipoles) steered toward the
wearer&apos;s mouth, with no suppression mask.</source>
        <translation>Le faisceau adaptatif à trois micros de la branche droite
(omni et les deux dipôles) dirigé vers la
bouche du porteur, sans masque d’atténuation.</translation>
    </message>
    <message>
        <source>The right temple&apos;s adaptive three-mic beam
with the own-voice mask: other talkers, wind
and background noise suppressed around the
wearer&apos;s voice.</source>
        <translation>Le faisceau adaptatif à trois micros de la branche droite
avec le masque de voix propre : autres locuteurs, vent
et bruit de fond atténués autour de la
voix du porteur.</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the right
temple&apos;s three mics: rejects the wearer&apos;s
voice to capture the ambient sound.</source>
        <translation>Un formateur anti-parole fixe sur les trois micros de la
branche droite : rejette la voix du
porteur pour capter l’ambiance.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur sur la
branche droite : un annuleur adaptatif avec
11 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer on the
right temple: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur sur la
branche droite : un annuleur adaptatif avec
32 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on both temples&apos;
W/Z pairs: rejects the wearer&apos;s voice to
capture the surrounding ambient sound.</source>
        <translation>Un formateur anti-parole fixe sur les paires W/Z
des deux branches : rejette la voix du porteur pour
capter l’ambiance environnante.</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and left temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>Un formateur anti-parole fixe sur les paires du pont
du nez et de la branche gauche : rejette la
voix du porteur pour capter l’ambiance.</translation>
    </message>
    <message>
        <source>A fixed, distortionless four-mic beamformer on
the nose bridge and right temple W/Z pairs,
positioned toward the wearer&apos;s mouth to
preserve natural voice quality.</source>
        <translation>Un formateur de faisceau fixe et sans distorsion à quatre
micros sur les paires W/Z du pont du nez et de la branche
droite, dirigé vers la bouche du porteur pour
préserver le naturel de la voix.</translation>
    </message>
    <message>
        <source>An enhanced beam using both nose bridge and
right temple W/Z pairs, providing stronger
background-noise suppression.</source>
        <translation>Un faisceau renforcé qui utilise les paires W/Z du pont
du nez et de la branche droite, pour une réduction
plus forte du bruit de fond.</translation>
    </message>
    <message>
        <source>A fixed anti-speech beamformer on the nose
bridge and right temple pairs: rejects the
wearer&apos;s voice to capture the ambient sound.</source>
        <translation>Un formateur anti-parole fixe sur les paires du pont
du nez et de la branche droite : rejette la
voix du porteur pour capter l’ambiance.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
left temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur, depuis la paire de la
branche gauche : un annuleur adaptatif avec
32 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
11 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur, depuis la paire de la
branche droite : un annuleur adaptatif avec
11 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>Captures everything but the wearer, from the
right temple pair: an adaptive canceller with
32 ms lookahead removes the wearer&apos;s voice,
keeping other talkers intact.</source>
        <translation>Capte tout sauf le porteur, depuis la paire de la
branche droite : un annuleur adaptatif avec
32 ms d’anticipation retire la voix du porteur
et préserve les autres locuteurs.</translation>
    </message>
    <message>
        <source>One beamformer for arrays of up to 8 mics,
calibrated once from a 3QUEST take. Learns the
room, the talker and the reverb while it runs;
rejects off-axis talkers with directional mics.</source>
        <translation>Un seul formateur de faisceau pour les réseaux jusqu’à 8 micros,
étalonné une fois à partir d’une prise 3QUEST. Il apprend
la pièce, le locuteur et la réverbération en fonctionnant ;
rejette les locuteurs hors axe avec des micros directifs.</translation>
    </message>
    <message>
        <source>Shows who is talking instead of audio: the
left output goes to 1 while the wearer
talks, the right one while someone else
does. Both stay at 0 in silence.</source>
        <translation>Indique qui parle au lieu du son : la
sortie gauche passe à 1 quand le porteur
parle, la droite quand quelqu’un d’autre
parle. Les deux restent à 0 en silence.</translation>
    </message>
    <message>
        <source>(no algorithm selected)</source>
        <translation>(aucun algorithme sélectionné)</translation>
    </message>
    <message>
        <source>Mode:</source>
        <translation>Mode :</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Paramètres…</translation>
    </message>
    <message>
        <source>CPU Benchmarks…</source>
        <translation>Bancs d’essai CPU…</translation>
    </message>
    <message>
        <source>Compare this track&apos;s CPU and memory use on every benchmarked platform.</source>
        <translation>Comparer l’utilisation du CPU et de la mémoire de cette piste sur chaque plateforme mesurée.</translation>
    </message>
    <message>
        <source>Acoustic Measurements…</source>
        <translation>Mesures acoustiques…</translation>
    </message>
    <message>
        <source>Gain dB</source>
        <translation>Gain dB</translation>
    </message>
    <message>
        <source>Boost or cut the processed track in integer dB. Applies to the displayed waveform and playback only -- the exported .wav stays at the unity-normalised level. Default 0 dB = no change.</source>
        <translation>Amplifier ou atténuer la piste traitée par pas entiers de dB. S’applique uniquement à la forme d’onde affichée et à la lecture -- le .wav exporté reste au niveau normalisé à l’unité. Par défaut 0 dB = aucun changement.</translation>
    </message>
    <message>
        <source>Export Track…</source>
        <translation>Exporter la piste…</translation>
    </message>
    <message>
        <source>Save this track&apos;s output as a .wav next to the source file.</source>
        <translation>Enregistrer la sortie de cette piste en .wav à côté du fichier source.</translation>
    </message>
    <message>
        <source>Track settings — sample rate and plugin parameters.</source>
        <translation>Paramètres de la piste — fréquence d’échantillonnage et paramètres du plugin.</translation>
    </message>
    <message>
        <source>Open the track-settings dialog: the pipeline sample rate, plus the plugin&apos;s parameters when this track runs a plugin. Saving re-creates the plugin instance with the new settings.</source>
        <translation>Ouvrir la boîte de dialogue des paramètres de la piste : la fréquence d’échantillonnage du pipeline, ainsi que les paramètres du plugin lorsque cette piste exécute un plugin. L’enregistrement recrée l’instance du plugin avec les nouveaux paramètres.</translation>
    </message>
    <message>
        <source>Live monitor: route this track&apos;s processed mic audio to the output device in real time — similar to Windows&apos; “Listen to this device”. Only one track at a time; disabled while a recording is in flight.</source>
        <translation>Écoute en direct : envoie en temps réel l’audio micro traité de cette piste vers le périphérique de sortie — comme « Écouter ce périphérique » de Windows. Une seule piste à la fois ; désactivé pendant un enregistrement.</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latence</translation>
    </message>
    <message>
        <source>No data available for this (algorithm, sample rate) combination.</source>
        <translation>Aucune donnée disponible pour cette combinaison (algorithme, fréquence d’échantillonnage).</translation>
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
        <translation>Aucune donnée disponible pour cette combinaison (algorithme, plateforme, fréquence d’échantillonnage).</translation>
    </message>
    <message>
        <source>Plot this track&apos;s directivity from the kit&apos;s measured impulse responses, under a sweep or speech.</source>
        <translation>Tracer la directivité de cette piste à partir des réponses impulsionnelles mesurées du kit, sous un balayage ou de la parole.</translation>
    </message>
    <message>
        <source>(processing…)</source>
        <translation>(traitement…)</translation>
    </message>
    <message>
        <source>(waiting for recording…)</source>
        <translation>(en attente de l’enregistrement…)</translation>
    </message>
    <message>
        <source>{n} samples</source>
        <translation>{n} échantillons</translation>
    </message>
    <message>
        <source>Total latency</source>
        <translation>Latence totale</translation>
    </message>
    <message>
        <source>Input buffering</source>
        <translation>Mise en mémoire tampon de l’entrée</translation>
    </message>
    <message>
        <source>Processing</source>
        <translation>Traitement</translation>
    </message>
    <message>
        <source>Algorithmic</source>
        <translation>Algorithmique</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>This configuration does not fit in the memory of the selected platform.</source>
        <translation>Cette configuration ne tient pas dans la mémoire de la plateforme sélectionnée.</translation>
    </message>
    <message>
        <source>This configuration did not pass the benchmark on the selected platform.</source>
        <translation>Cette configuration n’a pas réussi le banc d’essai sur la plateforme sélectionnée.</translation>
    </message>
    <message>
        <source>Million Cycles Per Second consumed by this algorithm at the selected sample rate on the selected platform. Lower is better.</source>
        <translation>Millions de cycles par seconde consommés par cet algorithme à la fréquence d’échantillonnage sélectionnée sur la plateforme sélectionnée. Plus c’est bas, mieux c’est.</translation>
    </message>
    <message>
        <source>Total memory footprint</source>
        <translation>Empreinte mémoire totale</translation>
    </message>
    <message>
        <source>Heap</source>
        <translation>Tas</translation>
    </message>
    <message>
        <source>Stack</source>
        <translation>Pile</translation>
    </message>
    <message>
        <source>Text (code)</source>
        <translation>Texte (code)</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Données</translation>
    </message>
    <message>
        <source>BSS</source>
        <translation>BSS</translation>
    </message>
    <message>
        <source>No polar pattern for this mode: {reason}</source>
        <translation>Aucun diagramme polaire pour ce mode : {reason}</translation>
    </message>
    <message>
        <source>stand-in</source>
        <translation>estimation</translation>
    </message>
</context>
<context>
    <name>RecordingDialog</name>
    <message>
        <source>Start Live Recording</source>
        <translation>Démarrer l’enregistrement en direct</translation>
    </message>
    <message>
        <source>Input device:</source>
        <translation>Périphérique d’entrée :</translation>
    </message>
    <message>
        <source>Hardware:</source>
        <translation>Matériel :</translation>
    </message>
    <message>
        <source>Pre-allocates the recording buffer. Stop is always available before this — the buffer caps the maximum duration.</source>
        <translation>Réserve d’avance le tampon d’enregistrement. Arrêter reste possible avant cette limite — le tampon fixe la durée maximale.</translation>
    </message>
    <message>
        <source>Max duration:</source>
        <translation>Durée maximale :</translation>
    </message>
    <message>
        <source>Audio captured at 48 kHz. The hardware kit determines the channel count — make sure your input device exposes at least that many input channels.</source>
        <translation>Audio capturé à 48 kHz. Le kit matériel fixe le nombre de canaux — vérifiez que votre périphérique d’entrée offre au moins autant de canaux d’entrée.</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Démarrer</translation>
    </message>
</context>
<context>
    <name>TranscriptionWindow</name>
    <message>
        <source>Transcription — {file}</source>
        <translation>Transcription — {file}</translation>
    </message>
    <message>
        <source>Reference text</source>
        <translation>Texte de référence</translation>
    </message>
    <message>
        <source>Optional — paste the script that was read to score each track, with numbers written as words</source>
        <translation>Facultatif — collez le texte qui a été lu pour noter chaque piste, avec les nombres écrits en toutes lettres</translation>
    </message>
    <message>
        <source>Show differences</source>
        <translation>Afficher les différences</translation>
    </message>
    <message>
        <source>Metric:</source>
        <translation>Métrique :</translation>
    </message>
    <message>
        <source>word</source>
        <translation>mot</translation>
    </message>
    <message>
        <source>heard but not in the reference</source>
        <translation>entendu mais absent de la référence</translation>
    </message>
    <message>
        <source>in the reference but not heard</source>
        <translation>dans la référence mais non entendu</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modèle :</translation>
    </message>
    <message>
        <source>Models marked with the download icon are fetched from Hugging Face on first use. Switching keeps the transcripts already made with each model.</source>
        <translation>Les modèles marqués de l’icône de téléchargement sont récupérés sur Hugging Face à la première utilisation. Changer de modèle conserve les transcriptions déjà faites avec chacun.</translation>
    </message>
    <message>
        <source>Whisper&apos;s models and languages (opens in your browser)</source>
        <translation>Les modèles et langues de Whisper (s’ouvre dans votre navigateur)</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Langue :</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Mettre à jour</translation>
    </message>
    <message>
        <source>Could not read the tracks: {error}</source>
        <translation>Impossible de lire les pistes : {error}</translation>
    </message>
    <message>
        <source>{error}. Without an internet connection, copy {file} into {folder}</source>
        <translation>{error}. Sans connexion Internet, copiez {file} dans {folder}</translation>
    </message>
    <message>
        <source>nothing to transcribe</source>
        <translation>rien à transcrire</translation>
    </message>
    <message>
        <source>press Update to transcribe</source>
        <translation>appuyez sur Mettre à jour pour transcrire</translation>
    </message>
    <message>
        <source>{model} only transcribes English; pick a model without .en or distil- for other languages</source>
        <translation>{model} ne transcrit que l’anglais ; choisissez un modèle sans .en ni distil- pour les autres langues</translation>
    </message>
    <message>
        <source>The language spoken in the recording</source>
        <translation>La langue parlée dans l’enregistrement</translation>
    </message>
    <message>
        <source>The recording&apos;s transcript has nothing for this section</source>
        <translation>La transcription de l’enregistrement n’a rien pour cette section</translation>
    </message>
    <message>
        <source>Filled in from the recording&apos;s transcript</source>
        <translation>Repris de la transcription de l’enregistrement</translation>
    </message>
    <message>
        <source>This recording has no tracks to transcribe.</source>
        <translation>Cet enregistrement n’a aucune piste à transcrire.</translation>
    </message>
    <message>
        <source>starting…</source>
        <translation>démarrage…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>loading the speech model…</source>
        <translation>chargement du modèle vocal…</translation>
    </message>
    <message>
        <source>transcribing {idx}/{total}: {name}</source>
        <translation>transcription {idx}/{total} : {name}</translation>
    </message>
    <message>
        <source>transcribing…</source>
        <translation>transcription…</translation>
    </message>
    <message>
        <source>{done:.0f} s of {total:.0f} s</source>
        <translation>{done:.0f} s sur {total:.0f} s</translation>
    </message>
    <message>
        <source>(no speech recognised)</source>
        <translation>(aucune parole reconnue)</translation>
    </message>
    <message>
        <source>{sec} s elapsed</source>
        <translation>{sec} s écoulées</translation>
    </message>
    <message>
        <source>WER — word error rate</source>
        <translation>WER — taux d’erreur de mots</translation>
    </message>
    <message>
        <source>Words substituted, missing or extra, per word of the reference</source>
        <translation>Mots substitués, manquants ou en trop, par mot de la référence</translation>
    </message>
    <message>
        <source>CER — character error rate</source>
        <translation>CER — taux d’erreur de caractères</translation>
    </message>
    <message>
        <source>The same per character, spaces ignored: the one to read for a language written without spaces (Chinese, Japanese, Thai…), and kinder to a near miss</source>
        <translation>La même chose par caractère, espaces ignorées : celui à lire pour une langue écrite sans espaces (chinois, japonais, thaï…), et plus indulgent pour un mot presque juste</translation>
    </message>
    <message>
        <source>MER — match error rate</source>
        <translation>MER — taux d’erreur de correspondance</translation>
    </message>
    <message>
        <source>Errors per aligned word, matches included: like WER, but extra words can&apos;t push it past 100 %</source>
        <translation>Erreurs par mot aligné, correspondances comprises : comme le WER, mais les mots en trop ne peuvent pas le faire dépasser 100 %</translation>
    </message>
    <message>
        <source>WIL — word information lost</source>
        <translation>WIL — information de mots perdue</translation>
    </message>
    <message>
        <source>One minus (share of the reference&apos;s words matched × share of the transcript&apos;s words matched): missed and extra words weigh alike</source>
        <translation>Un moins (part des mots de la référence retrouvés × part des mots de la transcription retrouvés) : mots manqués et mots en trop pèsent autant</translation>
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
        <translation>pas de score ({reason})</translation>
    </message>
    <message>
        <source>{sub} substituted · {missing} missing · {extra} extra</source>
        <translation>{sub} substitués · {missing} manquants · {extra} en trop</translation>
    </message>
    <message>
        <source>Could not load the {model} speech model: {file} is not the published one (its SHA-1 differs). Remove that file, then press Update to download the published model.</source>
        <translation>Impossible de charger le modèle vocal {model} : {file} n’est pas le fichier publié (son SHA-1 diffère). Supprimez ce fichier, puis appuyez sur Mettre à jour pour télécharger le modèle publié.</translation>
    </message>
</context>
<context>
    <name>WaveformPlot</name>
    <message>
        <source>Left click: play from cursor  •  Double click: lock/unlock play-from-here marker  •  Right click / Space: pause  •  Scroll: zoom  •  Drag: pan</source>
        <translation>Clic gauche : lire depuis le curseur  •  Double-clic : verrouiller/déverrouiller le repère « lire d’ici »  •  Clic droit / Espace : pause  •  Molette : zoom  •  Glisser : déplacer</translation>
    </message>
</context>
<context>
    <name>_DoaCameraWidget</name>
    <message>
        <source>No tracked source</source>
        <translation>Aucune source suivie</translation>
    </message>
    <message>
        <source>No camera</source>
        <translation>Aucune caméra</translation>
    </message>
</context>
<context>
    <name>_EmptyHintWidget</name>
    <message>
        <source>Drag a .wav or .flac file here
or click Load Recording</source>
        <translation>Glissez un fichier .wav ou .flac ici
ou cliquez sur Charger un enregistrement</translation>
    </message>
</context>
<context>
    <name>linsparkle</name>
    <message>
        <source>Software Update</source>
        <translation>Mise à jour du logiciel</translation>
    </message>
    <message>
        <source>Could not check for updates:
{error}</source>
        <translation>Impossible de rechercher des mises à jour :
{error}</translation>
    </message>
    <message>
        <source>The update feed does not describe a Linux build.</source>
        <translation>Le flux de mises à jour ne décrit aucune version pour Linux.</translation>
    </message>
    <message>
        <source>You&apos;re up to date! Version {version} is the newest version available.</source>
        <translation>Vous êtes à jour ! La version {version} est la plus récente disponible.</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}), but this installation cannot be updated in place.
Open the download in your browser instead?</source>
        <translation>La version {new} est disponible (vous avez la {old}), mais cette installation ne peut pas être mise à jour sur place.
Ouvrir plutôt le téléchargement dans votre navigateur ?</translation>
    </message>
    <message>
        <source>Version {new} is available (you have {old}).
Download and install it now?</source>
        <translation>La version {new} est disponible (vous avez la {old}).
La télécharger et l’installer maintenant ?</translation>
    </message>
    <message>
        <source>Downloading version {new}…</source>
        <translation>Téléchargement de la version {new}…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>The update could not be downloaded:
{error}</source>
        <translation>La mise à jour n’a pas pu être téléchargée :
{error}</translation>
    </message>
    <message>
        <source>The downloaded update failed signature verification and was discarded.</source>
        <translation>La mise à jour téléchargée n’a pas passé la vérification de signature et a été supprimée.</translation>
    </message>
    <message>
        <source>The update could not be installed:
{error}</source>
        <translation>La mise à jour n’a pas pu être installée :
{error}</translation>
    </message>
    <message>
        <source>Version {new} has been installed.
Restart the application now?</source>
        <translation>La version {new} a été installée.
Redémarrer l’application maintenant ?</translation>
    </message>
    <message>
        <source>The new version could not be started:
{error}
It will run on the next launch.</source>
        <translation>La nouvelle version n’a pas pu être démarrée :
{error}
Elle sera utilisée au prochain lancement.</translation>
    </message>
</context>
</TS>
