<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CommandLine</name>
    <message>
        <source>the run could not be written down for undo: %1</source>
        <translation>der Vorgang konnte nicht für das Rückgängigmachen aufgezeichnet werden: %1</translation>
    </message>
    <message>
        <source>there is no run to undo</source>
        <translation>es gibt keinen Vorgang, der rückgängig zu machen wäre</translation>
    </message>
    <message>
        <source>write error: %1</source>
        <translation>Schreibfehler: %1</translation>
    </message>
    <message>
        <source>Try &apos;varno --help&apos; for more information.</source>
        <translation>„varno --help“ liefert weitere Informationen.</translation>
    </message>
    <message>
        <source>Moves files into folders by the rules in ~/.config/Varno/app.rules.
Without options, opens the window with the files given.</source>
        <translation>Verschiebt Dateien nach den Regeln in ~/.config/Varno/app.rules in Ordner.
Ohne Optionen öffnet es das Fenster mit den angegebenen Dateien.</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>Diese Hilfe anzeigen und beenden.</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>Die Version anzeigen und beenden.</translation>
    </message>
    <message>
        <source>Move the files given without a window and print a line for each: outcome, rule number, mask, folder, path. Exit status 0 when every file was moved, 1 when any was not, 2 on bad usage.</source>
        <translation>Die angegebenen Dateien ohne Fenster verschieben und für jede eine Zeile ausgeben: Ergebnis, Regelnummer, Maske, Ordner, Pfad. Rückgabewert 0, wenn jede Datei verschoben wurde, 1, wenn eine nicht verschoben wurde, 2 bei falschem Aufruf.</translation>
    </message>
    <message>
        <source>With --batch or --undo: print what would happen, touch nothing.</source>
        <translation>Mit --batch oder --undo: ausgeben, was geschehen würde, und nichts anrühren.</translation>
    </message>
    <message>
        <source>With --batch: what to do when the folder has a file of that name (default: skip). With --undo: skip or keep-both (an undo never replaces).</source>
        <translation>Mit --batch: was geschehen soll, wenn der Ordner schon eine Datei dieses Namens hat (Vorgabe: skip). Mit --undo: skip oder keep-both (ein Rückgängigmachen ersetzt nie etwas).</translation>
    </message>
    <message>
        <source>paths</source>
        <translation>Pfade</translation>
    </message>
    <message>
        <source>Files and folders.</source>
        <translation>Dateien und Ordner.</translation>
    </message>
    <message>
        <source>[--] PATH...</source>
        <translation>[--] PFAD...</translation>
    </message>
    <message>
        <source>--dry-run and --on-conflict go with --batch or --undo</source>
        <translation>--dry-run und --on-conflict gehen nur mit --batch oder --undo</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot; (a file whose name starts with &quot;-&quot; goes after &quot;--&quot;)</source>
        <translation>unbekannte Option „%1“ (eine Datei, deren Name mit „-“ beginnt, gehört hinter „--“)</translation>
    </message>
    <message>
        <source>--on-conflict takes skip or keep-both with --undo, not &quot;%1&quot;</source>
        <translation>--on-conflict nimmt mit --undo skip oder keep-both, nicht „%1“</translation>
    </message>
    <message>
        <source>--on-conflict takes skip, keep-both or replace, not &quot;%1&quot;</source>
        <translation>--on-conflict nimmt skip, keep-both oder replace, nicht „%1“</translation>
    </message>
    <message>
        <source>--undo takes no paths: it undoes the last run</source>
        <translation>--undo nimmt keine Pfade: es macht den letzten Vorgang rückgängig</translation>
    </message>
    <message>
        <source>--batch needs the paths to move</source>
        <translation>--batch braucht die Pfade, die verschoben werden sollen</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>Speicher erschöpft</translation>
    </message>
    <message>
        <source>no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a desktop session, or use &apos;varno --batch PATH...&apos; without a window (see &apos;varno --help&apos;).</source>
        <translation>keine Anzeige gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt); aus einer Desktop-Sitzung starten oder „varno --batch PFAD...“ ohne Fenster verwenden (siehe „varno --help“).</translation>
    </message>
    <message>
        <source>With --batch: also move the paths listed in FILE, one per line (&quot;-&quot;: standard input).</source>
        <translation>Mit --batch: auch die in DATEI aufgeführten Pfade verschieben, einen pro Zeile („-“: Standardeingabe).</translation>
    </message>
    <message>
        <source>With --from-file: the paths end with NUL bytes, not line ends (as find -print0 writes them).</source>
        <translation>Mit --from-file: die Pfade enden mit NUL-Bytes statt mit Zeilenenden (wie find -print0 sie schreibt).</translation>
    </message>
    <message>
        <source>Watch the folders given (else those of the [Watch] section of varno.ini) and move what arrives there by the rules once it has settled, printing a line for each as --batch does, until SIGTERM or SIGINT.</source>
        <translation>Die angegebenen Ordner (sonst die des Abschnitts [Watch] in varno.ini) überwachen und, was dort ankommt, nach den Regeln verschieben, sobald es zur Ruhe gekommen ist; für jedes eine Zeile ausgeben wie --batch, bis SIGTERM oder SIGINT.</translation>
    </message>
    <message>
        <source>With --watch: also take what is in the folders at the start.</source>
        <translation>Mit --watch: auch nehmen, was beim Start schon in den Ordnern liegt.</translation>
    </message>
    <message>
        <source>--settle and --existing go with --watch</source>
        <translation>--settle und --existing gehen nur mit --watch</translation>
    </message>
    <message>
        <source>--dry-run and --from-file do not go with --watch</source>
        <translation>--dry-run und --from-file gehen nicht mit --watch</translation>
    </message>
    <message>
        <source>--settle takes a number of seconds, not &quot;%1&quot;</source>
        <translation>--settle nimmt eine Anzahl Sekunden, nicht „%1“</translation>
    </message>
    <message>
        <source>-0 goes with --from-file</source>
        <translation>-0 geht nur mit --from-file</translation>
    </message>
    <message>
        <source>cannot read &quot;%1&quot;: %2</source>
        <translation>„%1“ kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>no folders to watch: name them, or list them in the [Watch] section of %1</source>
        <translation>keine Ordner zu überwachen: sie angeben oder im Abschnitt [Watch] von %1 aufführen</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no longer there to watch</source>
        <translation>„%1“ ist nicht mehr da und kann nicht überwacht werden</translation>
    </message>
    <message>
        <source>left &quot;%1&quot; where it is: an undo put it back</source>
        <translation>„%1“ bleibt, wo es ist: ein Rückgängigmachen hat es zurückgelegt</translation>
    </message>
    <message>
        <source>left &quot;%1&quot; where it is: it came back as it left</source>
        <translation>„%1“ bleibt, wo es ist: es ist unverändert zurückgekommen</translation>
    </message>
    <message>
        <source>watching 1 folder: %1; an item is taken once it has stood still for %2 seconds</source>
        <translation>überwacht 1 Ordner: %1; ein Eintrag wird genommen, sobald er %2 Sekunden lang unverändert geblieben ist</translation>
    </message>
    <message>
        <source>watching %1 folders: %2; an item is taken once it has stood still for %3 seconds</source>
        <translation>überwacht %1 Ordner: %2; ein Eintrag wird genommen, sobald er %3 Sekunden lang unverändert geblieben ist</translation>
    </message>
    <message>
        <source>cannot tell systemd that the watch is ready: %1</source>
        <translation>kann systemd nicht melden, dass die Überwachung bereit ist: %1</translation>
    </message>
    <message>
        <source>With --watch: how long an item must stand still before it is taken (default %1).</source>
        <translation>Mit --watch: wie lange ein Element unverändert bleiben muss, bevor es genommen wird (Vorgabe %1).</translation>
    </message>
    <message>
        <source>Put back what a move run moved and trashed, without a window, and print a line for each item: with =ID the run of that id, else the newest run not undone yet. Exit status 0 when everything came back, 1 otherwise.</source>
        <translation>Ohne Fenster zurückholen, was ein Verschiebevorgang verschoben und in den Papierkorb gelegt hat, und für jedes Element eine Zeile ausgeben: mit =ID den Vorgang dieser ID, sonst den neuesten, der noch nicht rückgängig gemacht ist. Rückgabewert 0, wenn alles zurückgekommen ist, sonst 1.</translation>
    </message>
    <message>
        <source>List the kept runs, newest first: id, time, front end, counts and whether undone. With =ID: the items of that run.</source>
        <translation>Die aufbewahrten Vorgänge auflisten, den neuesten zuerst: ID, Zeit, Oberfläche, Anzahlen und ob rückgängig gemacht. Mit =ID: die Elemente dieses Vorgangs.</translation>
    </message>
    <message>
        <source>Tell where a file that a run moved or trashed is now, by its old path or its name alone (--where PATH).</source>
        <translation>Sagen, wo eine Datei, die ein Vorgang verschoben oder in den Papierkorb gelegt hat, jetzt ist, nach ihrem alten Pfad oder nur nach ihrem Namen (--where PFAD).</translation>
    </message>
    <message>
        <source>%1 takes no other options</source>
        <translation>%1 nimmt keine anderen Optionen</translation>
    </message>
    <message>
        <source>--history takes no paths (the items of a run: --history=ID)</source>
        <translation>--history nimmt keine Pfade (die Elemente eines Vorgangs: --history=ID)</translation>
    </message>
    <message>
        <source>--where takes one path: the file&apos;s old path or its name</source>
        <translation>--where nimmt einen Pfad: den alten Pfad der Datei oder ihren Namen</translation>
    </message>
    <message>
        <source>--batch, --undo, --watch, --history and --where go one at a time</source>
        <translation>--batch, --undo, --watch, --history und --where gehen nur einzeln</translation>
    </message>
    <message>
        <source>%1= needs the id of a run, as --history lists them</source>
        <translation>%1= braucht die ID eines Vorgangs, wie --history sie auflistet</translation>
    </message>
    <message>
        <source>run %1 is damaged: %2; what could be read is listed</source>
        <translation>Vorgang %1 ist beschädigt: %2; aufgelistet ist, was gelesen werden konnte</translation>
    </message>
    <message>
        <source>no run moved %1</source>
        <translation>kein Vorgang hat %1 verschoben</translation>
    </message>
    <message>
        <source>no run %1</source>
        <translation>kein Vorgang %1</translation>
    </message>
    <message>
        <source>there is no rules file &quot;%1&quot;, so no path has a rule. Make rules in the window (start varno, press R), or write them into that file, one a line: number;mask;folder;F; (see man varno)</source>
        <translation>es gibt keine Regeldatei „%1“, also hat kein Pfad eine Regel. Legen Sie Regeln im Fenster an (varno starten, R drücken) oder schreiben Sie sie in diese Datei, eine je Zeile: Nummer;Maske;Ordner;F; (siehe man varno)</translation>
    </message>
    <message>
        <source>%1 (a dry run: nothing was touched)</source>
        <translation>%1 (ein Probelauf: nichts wurde angerührt)</translation>
    </message>
    <message>
        <source>the window cannot be opened, as its part of the program does not load (%1); the commands without a window still work (see &apos;varno --help&apos;).</source>
        <translation>das Fenster kann nicht geöffnet werden, da sein Teil des Programms nicht lädt (%1); die Befehle ohne Fenster funktionieren weiterhin (siehe &apos;varno --help&apos;).</translation>
    </message>
</context>
<context>
    <name>FileListModel</name>
    <message>
        <source>Origin</source>
        <translation>Herkunft</translation>
    </message>
    <message>
        <source>Move to</source>
        <translation>Verschieben nach</translation>
    </message>
    <message>
        <source>Rule #</source>
        <translation>Regel</translation>
    </message>
    <message>
        <source>pending</source>
        <translation>ausstehend</translation>
    </message>
    <message>
        <source>moved</source>
        <translation>verschoben</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>failed, %1</source>
        <translation>fehlgeschlagen, %1</translation>
    </message>
    <message>
        <source>New name: %1</source>
        <translation>Neuer Name: %1</translation>
    </message>
    <message>
        <source>pending, %1</source>
        <translation>ausstehend, %1</translation>
    </message>
    <message>
        <source>skipped</source>
        <translation>übersprungen</translation>
    </message>
    <message>
        <source>skipped: %1</source>
        <translation>übersprungen: %1</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>skipped, %1</source>
        <translation>übersprungen, %1</translation>
    </message>
</context>
<context>
    <name>FileListView</name>
    <message>
        <source>Drop files here, or press Ctrl+O. Press R to make rules.</source>
        <translation>Dateien hier ablegen oder Strg+O drücken. R drücken, um Regeln anzulegen.</translation>
    </message>
</context>
<context>
    <name>HistoryModel</name>
    <message>
        <source>Run %1: %2</source>
        <translation>Vorgang %1: %2</translation>
    </message>
    <message>
        <source>Run %1</source>
        <translation>Vorgang %1</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Run by</source>
        <translation>Ausgeführt von</translation>
    </message>
    <message>
        <source>What it did</source>
        <translation>Was er tat</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Stand</translation>
    </message>
    <message>
        <source>window</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>batch</source>
        <translation>Stapel</translation>
    </message>
    <message>
        <source>watch</source>
        <translation>Überwachung</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message numerus="yes">
        <source>%n moved</source>
        <translation>
            <numerusform>%n verschoben</numerusform>
            <numerusform>%n verschoben</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n copied</source>
        <translation>
            <numerusform>%n kopiert</numerusform>
            <numerusform>%n kopiert</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n trashed</source>
        <translation>
            <numerusform>%n in den Papierkorb</numerusform>
            <numerusform>%n in den Papierkorb</numerusform>
        </translation>
    </message>
    <message>
        <source>nothing</source>
        <translation>nichts</translation>
    </message>
    <message>
        <source>running</source>
        <translation>läuft</translation>
    </message>
    <message>
        <source>undone</source>
        <translation>rückgängig gemacht</translation>
    </message>
    <message>
        <source>partly undone</source>
        <translation>teilweise rückgängig gemacht</translation>
    </message>
    <message>
        <source>damaged</source>
        <translation>beschädigt</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Runs</source>
        <translation>Vorgänge</translation>
    </message>
    <message>
        <source>Files found</source>
        <translation>Gefundene Dateien</translation>
    </message>
    <message>
        <source>Items of the run</source>
        <translation>Elemente des Vorgangs</translation>
    </message>
    <message>
        <source>A file&apos;s name or old path, then Enter</source>
        <translation>Name oder alter Pfad einer Datei, dann Eingabe</translation>
    </message>
    <message>
        <source>Find a file</source>
        <translation>Datei suchen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>&amp;Find:</source>
        <translation>&amp;Suchen:</translation>
    </message>
    <message>
        <source>&amp;Undo Run</source>
        <translation>Vorgang &amp;rückgängig machen</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>&amp;Aktualisieren</translation>
    </message>
    <message>
        <source>Read the history again (F5)</source>
        <translation>Den Verlauf neu lesen (F5)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>The history cannot be read: %1</source>
        <translation>Der Verlauf kann nicht gelesen werden: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) among the kept runs could not be read and are left out.</source>
        <translation>
            <numerusform>%n Datei unter den aufbewahrten Vorgängen konnte nicht gelesen werden und wird ausgelassen.</numerusform>
            <numerusform>%n Dateien unter den aufbewahrten Vorgängen konnten nicht gelesen werden und werden ausgelassen.</numerusform>
        </translation>
    </message>
    <message>
        <source>No run moved &quot;%1&quot;.</source>
        <translation>Kein Vorgang hat „%1“ verschoben.</translation>
    </message>
    <message>
        <source>Put back what run %1 did</source>
        <translation>Zurücklegen, was Vorgang %1 getan hat</translation>
    </message>
</context>
<context>
    <name>MoveRun</name>
    <message>
        <source>nothing to move</source>
        <translation>nichts zu verschieben</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an absolute folder</source>
        <translation>„%1“ ist kein absoluter Ordner</translation>
    </message>
    <message numerus="yes">
        <source>%n moved</source>
        <translation>
            <numerusform>%n verschoben</numerusform>
            <numerusform>%n verschoben</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n skipped</source>
        <translation>
            <numerusform>%n übersprungen</numerusform>
            <numerusform>%n übersprungen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n without a rule</source>
        <translation>
            <numerusform>%n ohne Regel</numerusform>
            <numerusform>%n ohne Regel</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n not found</source>
        <translation>
            <numerusform>%n nicht gefunden</numerusform>
            <numerusform>%n nicht gefunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%n fehlgeschlagen</numerusform>
            <numerusform>%n fehlgeschlagen</numerusform>
        </translation>
    </message>
    <message>
        <source>it holds Varno&apos;s own configuration</source>
        <translation>es enthält Varnos eigene Konfiguration</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is another user&apos;s link in a folder anyone may write to</source>
        <translation>„%1“ ist ein symbolischer Link eines anderen Benutzers in einem Ordner, in den jeder schreiben darf</translation>
    </message>
    <message numerus="yes">
        <source>%n copied</source>
        <translation>
            <numerusform>%n kopiert</numerusform>
            <numerusform>%n kopiert</numerusform>
        </translation>
    </message>
    <message>
        <source>an identical file is already in the folder</source>
        <translation>eine gleiche Datei liegt schon im Ordner</translation>
    </message>
    <message>
        <source>Unable to send &quot;%1&quot; to the trash: %2</source>
        <translation>„%1“ kann nicht in den Papierkorb verschoben werden: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n to the trash</source>
        <translation>
            <numerusform>%n in den Papierkorb</numerusform>
            <numerusform>%n in den Papierkorb</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n cancelled</source>
        <translation>
            <numerusform>%n abgebrochen</numerusform>
            <numerusform>%n abgebrochen</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Notifications</name>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Varno moved 1 file</source>
        <translation>Varno hat 1 Datei verschoben</translation>
    </message>
    <message numerus="yes">
        <source>Varno moved %n files</source>
        <translation>
            <numerusform>Varno hat %n Datei verschoben</numerusform>
            <numerusform>Varno hat %n Dateien verschoben</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>RuleListModel</name>
    <message>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Maske</translation>
    </message>
    <message>
        <source>Move to</source>
        <translation>Verschieben nach</translation>
    </message>
    <message>
        <source>%1 byte</source>
        <translation>%1 Byte</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Byte</translation>
    </message>
    <message>
        <source>%1 minute</source>
        <translation>%1 Minute</translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation>%1 Minuten</translation>
    </message>
    <message>
        <source>%1 hour</source>
        <translation>%1 Stunde</translation>
    </message>
    <message>
        <source>%1 hours</source>
        <translation>%1 Stunden</translation>
    </message>
    <message>
        <source>%1 day</source>
        <translation>%1 Tag</translation>
    </message>
    <message>
        <source>%1 days</source>
        <translation>%1 Tage</translation>
    </message>
    <message>
        <source>%1 week</source>
        <translation>%1 Woche</translation>
    </message>
    <message>
        <source>%1 weeks</source>
        <translation>%1 Wochen</translation>
    </message>
    <message>
        <source>larger than %1</source>
        <translation>größer als %1</translation>
    </message>
    <message>
        <source>smaller than %1</source>
        <translation>kleiner als %1</translation>
    </message>
    <message>
        <source>older than %1</source>
        <translation>älter als %1</translation>
    </message>
    <message>
        <source>newer than %1</source>
        <translation>neuer als %1</translation>
    </message>
    <message>
        <source>type %1</source>
        <translation>Typ %1</translation>
    </message>
    <message>
        <source>not %1</source>
        <translation>nicht %1</translation>
    </message>
    <message>
        <source>new name %1</source>
        <translation>neuer Name %1</translation>
    </message>
    <message>
        <source>copy</source>
        <translation>kopieren</translation>
    </message>
    <message>
        <source>to the trash</source>
        <translation>in den Papierkorb</translation>
    </message>
    <message>
        <source>identical: skip</source>
        <translation>gleiche Datei: überspringen</translation>
    </message>
    <message>
        <source>identical: to the trash</source>
        <translation>gleiche Datei: in den Papierkorb</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Delete MATCH on destination: before a file is moved there, the files in the folder that match the mask are sent to the trash</source>
        <translation>TREFFER im Ziel löschen: Bevor eine Datei dorthin verschoben wird, werden die Dateien im Ordner, auf die die Maske passt, in den Papierkorb gelegt</translation>
    </message>
    <message>
        <source>%1 (matching files there go to the trash first)</source>
        <translation>%1 (passende Dateien dort kommen zuerst in den Papierkorb)</translation>
    </message>
</context>
<context>
    <name>Rules</name>
    <message>
        <source>&quot;%1&quot; is given twice</source>
        <translation>„%1“ ist zweimal angegeben</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an option a rule can hold</source>
        <translation>„%1“ ist keine Angabe, die eine Regel haben kann</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a size (give bytes, or a number with K, M or G)</source>
        <translation>„%1“ ist keine Größe (Bytes angeben oder eine Zahl mit K, M oder G)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an age (give a number with m, h, d or w)</source>
        <translation>„%1“ ist kein Alter (eine Zahl mit m, h, d oder w angeben)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a file type (give one such as image/jpeg or image/*)</source>
        <translation>„%1“ ist kein Dateityp (einen wie image/jpeg oder image/* angeben)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a name: it holds &quot;/&quot;</source>
        <translation>„%1“ ist kein Name: er enthält „/“</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an action (give copy or trash)</source>
        <translation>„%1“ ist keine Aktion (copy oder trash angeben)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not what to do with an identical file (give skip or trash)</source>
        <translation>„%1“ sagt nicht, was mit einer gleichen Datei geschieht (skip oder trash angeben)</translation>
    </message>
    <message>
        <source>Unable to read the date of &quot;%1&quot;</source>
        <translation>Das Datum von „%1“ kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>&quot;%1&quot; would give the folder a part &quot;%2&quot;</source>
        <translation>„%1“ würde dem Ordner einen Teil „%2“ geben</translation>
    </message>
    <message>
        <source>The rule would name &quot;%1&quot; &quot;%2&quot;</source>
        <translation>Die Regel würde „%1“ „%2“ nennen</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has a &quot;}&quot; that closes nothing (write &quot;}}&quot; for a brace)</source>
        <translation>„%1“ hat ein „}“, das nichts schließt (für eine Klammer „}}“ schreiben)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has a &quot;{&quot; that is not closed (write &quot;{{&quot; for a brace)</source>
        <translation>„%1“ hat ein „{“, das nicht geschlossen wird (für eine Klammer „{{“ schreiben)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a placeholder (use {year}, {month}, {day}, {name} or {ext})</source>
        <translation>„%1“ ist kein Platzhalter ({year}, {month}, {day}, {name} oder {ext} verwenden)</translation>
    </message>
</context>
<context>
    <name>RunItemsModel</name>
    <message>
        <source>the trash</source>
        <translation>der Papierkorb</translation>
    </message>
    <message>
        <source>What</source>
        <translation>Was</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Nach</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Stand</translation>
    </message>
    <message>
        <source>moved</source>
        <translation>verschoben</translation>
    </message>
    <message>
        <source>copied</source>
        <translation>kopiert</translation>
    </message>
    <message>
        <source>trashed</source>
        <translation>in den Papierkorb gelegt</translation>
    </message>
    <message>
        <source>folder made</source>
        <translation>Ordner angelegt</translation>
    </message>
    <message>
        <source>removed</source>
        <translation>entfernt</translation>
    </message>
    <message>
        <source>put back</source>
        <translation>zurückgelegt</translation>
    </message>
</context>
<context>
    <name>RunPrompts</name>
    <message>
        <source>&quot;%1&quot; already exists in &quot;%2&quot;.</source>
        <translation>„%1“ gibt es in „%2“ bereits.</translation>
    </message>
    <message>
        <source>Do this for all remaining conflicts</source>
        <translation>Bei allen weiteren Konflikten ebenso verfahren</translation>
    </message>
    <message>
        <source>Replace it with the file being moved, keep both files, or skip this file?</source>
        <translation>Durch die Datei ersetzen, die verschoben wird, beide Dateien behalten oder diese Datei überspringen?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Keep both</source>
        <translation>Beide behalten</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Putting things back never replaces anything: keep both, or skip this one?</source>
        <translation>Beim Zurückholen wird nie etwas ersetzt: beide behalten oder dieses Element überspringen?</translation>
    </message>
    <message>
        <source>It was put there by this run, which never replaces what it moved itself: keep both, or skip this one?</source>
        <translation>Es wurde von diesem Vorgang dorthin gelegt, und der ersetzt nie, was er selbst verschoben hat: beide behalten oder dieses Element überspringen?</translation>
    </message>
    <message>
        <source>Folders are never merged or replaced: keep both, or skip this one?</source>
        <translation>Ordner werden nie zusammengeführt oder ersetzt: beide behalten oder diesen Ordner überspringen?</translation>
    </message>
    <message>
        <source>Name Taken</source>
        <translation>Name vergeben</translation>
    </message>
    <message>
        <source>Moving</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Moving &quot;%1&quot;
%2 of %3</source>
        <translation>„%1“ wird verschoben
%2 von %3</translation>
    </message>
    <message>
        <source>Copy progress</source>
        <translation>Fortschritt des Kopierens</translation>
    </message>
</context>
<context>
    <name>SingleInstance</name>
    <message>
        <source>Cannot reach the Varno window already open (%1): %2.</source>
        <translation>Das schon geöffnete Varno-Fenster ist nicht erreichbar (%1): %2.</translation>
    </message>
    <message>
        <source>The list of files is too long to hand to the Varno window already open (%1 MB, at most %2 MB); give the files in smaller groups.</source>
        <translation>Die Liste der Dateien ist zu lang, um sie dem schon geöffneten Varno-Fenster zu übergeben (%1 MB, höchstens %2 MB); übergeben Sie die Dateien in kleineren Gruppen.</translation>
    </message>
    <message>
        <source>The Varno window already open hung up without taking the files.</source>
        <translation>Das schon geöffnete Varno-Fenster hat die Verbindung getrennt, ohne die Dateien zu übernehmen.</translation>
    </message>
    <message>
        <source>The Varno window already open does not answer, so the files were not handed to it. Try again when it responds, or close it.</source>
        <translation>Das schon geöffnete Varno-Fenster antwortet nicht, deshalb wurden ihm die Dateien nicht übergeben. Versuchen Sie es erneut, wenn es wieder reagiert, oder schließen Sie es.</translation>
    </message>
</context>
<context>
    <name>StatusBar</name>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Undo run %1</source>
        <translation>Vorgang %1 rückgängig machen</translation>
    </message>
</context>
<context>
    <name>TCheckUpThread</name>
    <message>
        <source>Confirmation</source>
        <translation>Bestätigung</translation>
    </message>
    <message>
        <source>New update avaliable</source>
        <translation>Neue Version verfügbar</translation>
    </message>
    <message>
        <source>Go to download page?</source>
        <translation>Zur Download-Seite gehen?</translation>
    </message>
</context>
<context>
    <name>TfAbout</name>
    <message>
        <source>About</source>
        <translation>Über Varno</translation>
    </message>
    <message>
        <source>Pelvar Software</source>
        <translation>Pelvar Software</translation>
    </message>
    <message>
        <source>Varno</source>
        <translation>Varno</translation>
    </message>
    <message>
        <source>Licence: GNU GPL version 3 or later</source>
        <translation>Lizenz: GNU GPL Version 3 oder neuer</translation>
    </message>
    <message>
        <source>To install it for the desktop&apos;s menu: sudo cmake --install build, or the .deb that cpack -G DEB makes (see README.md).</source>
        <translation>Ins Menü der Arbeitsumgebung installieren: sudo cmake --install build, oder das .deb aus cpack -G DEB (siehe README.md).</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Foren</translation>
    </message>
    <message>
        <source>Donate :)</source>
        <translation>Spenden :)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Opens the page in the web browser</source>
        <translation>Öffnet die Seite im Webbrowser</translation>
    </message>
    <message>
        <source>Varno logo</source>
        <translation>Varno-Logo</translation>
    </message>
</context>
<context>
    <name>TfAddRule</name>
    <message>
        <source>Add Rule</source>
        <translation>Regel hinzufügen</translation>
    </message>
    <message>
        <source>Mask:</source>
        <translation>Maske:</translation>
    </message>
    <message>
        <source>Usage:
* matches any number of characters
? matches a single arbitrary character
[] set of characters [a-z] [abc] [1-9]...</source>
        <translation>Verwendung:
* passt auf beliebig viele Zeichen
? passt auf genau ein beliebiges Zeichen
[] Zeichenmenge [a-z] [abc] [1-9]...</translation>
    </message>
    <message>
        <source>Move to:</source>
        <translation>Zielordner:</translation>
    </message>
    <message>
        <source>…</source>
        <translation>…</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Delete MATCH on destination</source>
        <translation>TREFFER im Ziel löschen</translation>
    </message>
    <message>
        <source>CAUTION:
This option will delete ALL FILES that match in the destination Folder.</source>
        <translation>ACHTUNG:
Diese Option löscht ALLE DATEIEN im Zielordner, auf die die Maske passt.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>a Ctrl+Z character</source>
        <translation>ein Strg+Z-Zeichen</translation>
    </message>
    <message>
        <source>a line break</source>
        <translation>einen Zeilenumbruch</translation>
    </message>
    <message>
        <source>Editing Rule </source>
        <translation>Bearbeitung von Regel </translation>
    </message>
    <message>
        <source>Match</source>
        <translation>Treffer</translation>
    </message>
    <message>
        <source>NO Match</source>
        <translation>KEIN Treffer</translation>
    </message>
    <message>
        <source>Invalid mask</source>
        <translation>Ungültige Maske</translation>
    </message>
    <message>
        <source>Please fill up all fields</source>
        <translation>Bitte alle Felder ausfüllen</translation>
    </message>
    <message>
        <source>The mask</source>
        <translation>Die Maske</translation>
    </message>
    <message>
        <source>The folder</source>
        <translation>Der Ordner</translation>
    </message>
    <message>
        <source>%1 cannot contain %2: the rules file could not hold it.</source>
        <translation>%1 darf %2 nicht enthalten: die Regeldatei könnte es nicht speichern.</translation>
    </message>
    <message>
        <source>Browse (Alt+Down)</source>
        <translation>Durchsuchen (Alt+Runter)</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is not an absolute folder: it must start with / or ~/.</source>
        <translation>Der Ordner „%1“ ist kein absoluter Ordner: er muss mit / oder ~/ beginnen.</translation>
    </message>
    <message>
        <source>Placeholders: {year}, {month}, {day} of the file&apos;s date (a photo&apos;s date taken, else its last change), {name} (the name without the extension), {ext} (the extension)</source>
        <translation>Platzhalter: {year}, {month}, {day} des Datums der Datei (bei einem Foto das Aufnahmedatum, sonst die letzte Änderung), {name} (der Name ohne Endung), {ext} (die Endung)</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Conditions, a new name, an action</source>
        <translation>Bedingungen, ein neuer Name, eine Aktion</translation>
    </message>
    <message>
        <source>Size &amp;larger than:</source>
        <translation>&amp;Größer als:</translation>
    </message>
    <message>
        <source>Size larger than:</source>
        <translation>Größer als:</translation>
    </message>
    <message>
        <source>Bytes, or a number with K, M or G (1024-based)</source>
        <translation>Bytes oder eine Zahl mit K, M oder G (zur Basis 1024)</translation>
    </message>
    <message>
        <source>s&amp;maller than:</source>
        <translation>&amp;kleiner als:</translation>
    </message>
    <message>
        <source>Size smaller than:</source>
        <translation>Kleiner als:</translation>
    </message>
    <message>
        <source>Ol&amp;der than:</source>
        <translation>Ä&amp;lter als:</translation>
    </message>
    <message>
        <source>Older than:</source>
        <translation>Älter als:</translation>
    </message>
    <message>
        <source>How long ago the file was last changed: a number with m, h, d or w (minutes, hours, days, weeks)</source>
        <translation>Wie lange die letzte Änderung der Datei her ist: eine Zahl mit m, h, d oder w (Minuten, Stunden, Tage, Wochen)</translation>
    </message>
    <message>
        <source>&amp;newer than:</source>
        <translation>&amp;neuer als:</translation>
    </message>
    <message>
        <source>Newer than:</source>
        <translation>Neuer als:</translation>
    </message>
    <message>
        <source>T&amp;ype:</source>
        <translation>T&amp;yp:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Typ:</translation>
    </message>
    <message>
        <source>A file type, such as image/jpeg, or a family of them, such as image/*</source>
        <translation>Ein Dateityp wie image/jpeg oder eine Familie davon wie image/*</translation>
    </message>
    <message>
        <source>No&amp;t:</source>
        <translation>Nich&amp;t:</translation>
    </message>
    <message>
        <source>Not:</source>
        <translation>Nicht:</translation>
    </message>
    <message>
        <source>A mask the file must not match</source>
        <translation>Eine Maske, auf die die Datei nicht passen darf</translation>
    </message>
    <message>
        <source>New n&amp;ame:</source>
        <translation>Neuer N&amp;ame:</translation>
    </message>
    <message>
        <source>New name:</source>
        <translation>Neuer Name:</translation>
    </message>
    <message>
        <source>The name the file gets in the folder. Placeholders: {year}, {month}, {day} of the file&apos;s date (a photo&apos;s date taken, else its last change), {name} (the name without the extension), {ext} (the extension)</source>
        <translation>Der Name, den die Datei im Ordner bekommt. Platzhalter: {year}, {month}, {day} des Datums der Datei (bei einem Foto das Aufnahmedatum, sonst die letzte Änderung), {name} (der Name ohne Endung), {ext} (die Endung)</translation>
    </message>
    <message>
        <source>A&amp;ction:</source>
        <translation>Akt&amp;ion:</translation>
    </message>
    <message>
        <source>Action:</source>
        <translation>Aktion:</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>To the trash</source>
        <translation>In den Papierkorb</translation>
    </message>
    <message>
        <source>&amp;Identical file:</source>
        <translation>Gleiche &amp;Datei:</translation>
    </message>
    <message>
        <source>Identical file:</source>
        <translation>Gleiche Datei:</translation>
    </message>
    <message>
        <source>Ask as a conflict</source>
        <translation>Als Konflikt nachfragen</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Ot&amp;her:</source>
        <translation>&amp;Sonstige:</translation>
    </message>
    <message>
        <source>Other:</source>
        <translation>Sonstige:</translation>
    </message>
    <message>
        <source>Options this version of Varno does not know, kept as they were read</source>
        <translation>Optionen, die diese Version von Varno nicht kennt, so behalten, wie sie gelesen wurden</translation>
    </message>
    <message>
        <source>The size</source>
        <translation>Die Größe</translation>
    </message>
    <message>
        <source>The age</source>
        <translation>Das Alter</translation>
    </message>
    <message>
        <source>The type</source>
        <translation>Der Typ</translation>
    </message>
    <message>
        <source>The mask of files to leave out</source>
        <translation>Die Maske der auszulassenden Dateien</translation>
    </message>
    <message>
        <source>The new name</source>
        <translation>Der neue Name</translation>
    </message>
    <message>
        <source>Invalid rule</source>
        <translation>Ungültige Regel</translation>
    </message>
    <message>
        <source>(%1 of 1 condition)</source>
        <translation>(%1 von 1 Bedingung)</translation>
    </message>
    <message>
        <source>(%1 of %2 conditions)</source>
        <translation>(%1 von %2 Bedingungen)</translation>
    </message>
    <message>
        <source>Copy to %1</source>
        <translation>Kopieren nach %1</translation>
    </message>
    <message>
        <source>Move to %1</source>
        <translation>Verschieben nach %1</translation>
    </message>
    <message>
        <source>The other options</source>
        <translation>Die sonstigen Optionen</translation>
    </message>
    <message>
        <source>Put this rule before rule 1</source>
        <translation>Diese Regel vor Regel 1 stellen</translation>
    </message>
    <message>
        <source>Put this rule before rule %1</source>
        <translation>Diese Regel vor Regel %1 stellen</translation>
    </message>
    <message>
        <source>Rule %1 (%2) takes this file first</source>
        <translation>Regel %1 (%2) nimmt diese Datei zuerst</translation>
    </message>
</context>
<context>
    <name>TfMain</name>
    <message>
        <source>Varno</source>
        <translation>Varno</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Werkzeuge</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Donate</source>
        <translation>Spenden</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is an invalid integer</source>
        <translation>„%1“ ist keine gültige ganze Zahl</translation>
    </message>
    <message>
        <source>Rules (R)</source>
        <translation>Regeln (R)</translation>
    </message>
    <message>
        <source>Move Files (M)</source>
        <translation>Dateien verschieben (M)</translation>
    </message>
    <message>
        <source>No matching rule</source>
        <translation>Keine passende Regel</translation>
    </message>
    <message>
        <source>Double click to add...</source>
        <translation>Doppelklick zum Hinzufügen...</translation>
    </message>
    <message>
        <source>Mask: </source>
        <translation>Maske: </translation>
    </message>
    <message>
        <source>Rule %1 is not in the rule list</source>
        <translation>Regel %1 steht nicht in der Regelliste</translation>
    </message>
    <message>
        <source>Removing files on </source>
        <translation>Dateien werden entfernt aus </translation>
    </message>
    <message>
        <source>Moving: </source>
        <translation>Verschieben: </translation>
    </message>
    <message>
        <source> sucess</source>
        <translation> erfolgreich</translation>
    </message>
    <message>
        <source> NO Matching Rule</source>
        <translation> keine passende Regel</translation>
    </message>
    <message>
        <source> error</source>
        <translation> Fehler</translation>
    </message>
    <message>
        <source>Restoring: </source>
        <translation>Zurückholen: </translation>
    </message>
    <message>
        <source> restored</source>
        <translation> zurückgeholt</translation>
    </message>
    <message>
        <source>The run could not be written down for Undo Last Move Run: %1</source>
        <translation>Der Vorgang konnte nicht für „Letztes Verschieben rückgängig machen“ aufgezeichnet werden: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) could not be put back:</source>
        <translation>
            <numerusform>%n Element konnte nicht zurückgeholt werden:</numerusform>
            <numerusform>%n Elemente konnten nicht zurückgeholt werden:</numerusform>
        </translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Add &amp;Files...</source>
        <translation>&amp;Dateien hinzufügen...</translation>
    </message>
    <message>
        <source>Add F&amp;older...</source>
        <translation>&amp;Ordner hinzufügen...</translation>
    </message>
    <message>
        <source>&amp;Remove From List</source>
        <translation>Aus der Liste &amp;entfernen</translation>
    </message>
    <message>
        <source>&amp;Clear List</source>
        <translation>Liste &amp;leeren</translation>
    </message>
    <message>
        <source>Re&amp;try Failed</source>
        <translation>Fehlgeschlagene &amp;wiederholen</translation>
    </message>
    <message>
        <source>More Tools</source>
        <translation>Weitere Werkzeuge</translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>no matching rule</source>
        <translation>keine passende Regel</translation>
    </message>
    <message>
        <source>copied</source>
        <translation>kopiert</translation>
    </message>
    <message>
        <source>sent to the trash</source>
        <translation>in den Papierkorb verschoben</translation>
    </message>
    <message>
        <source>sent to the trash: %1</source>
        <translation>in den Papierkorb verschoben: %1</translation>
    </message>
    <message>
        <source>&amp;History...</source>
        <translation>&amp;Verlauf...</translation>
    </message>
    <message>
        <source>Nothing was undone: run %1 is no longer kept.</source>
        <translation>Nichts wurde rückgängig gemacht: Vorgang %1 wird nicht mehr aufbewahrt.</translation>
    </message>
    <message>
        <source>Not all of run %1 could be put back: %2. The journal was kept.</source>
        <translation>Nicht alles aus Vorgang %1 konnte zurückgelegt werden: %2. Das Protokoll wurde behalten.</translation>
    </message>
    <message>
        <source>&amp;Rules</source>
        <translation>&amp;Regeln</translation>
    </message>
    <message>
        <source>&amp;Varno</source>
        <translation>&amp;Varno</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Donate</source>
        <translation>&amp;Spenden</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber Varno</translation>
    </message>
    <message>
        <source>&amp;Undo Last Move Run</source>
        <translation>Letztes Verschieben &amp;rückgängig machen</translation>
    </message>
    <message>
        <source>&amp;Edit Rule</source>
        <translation>Regel &amp;bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Add Rule</source>
        <translation>Regel &amp;hinzufügen</translation>
    </message>
    <message numerus="yes">
        <source>%1 (and %n more, in the hint)</source>
        <translation>
            <numerusform>%1 (und %n weitere, im Hinweis)</numerusform>
            <numerusform>%1 (und %n weitere, im Hinweis)</numerusform>
        </translation>
    </message>
    <message>
        <source>Rule %1, to %2</source>
        <translation>Regel %1, nach %2</translation>
    </message>
    <message>
        <source> skipped</source>
        <translation> übersprungen</translation>
    </message>
    <message>
        <source> cancelled</source>
        <translation> abgebrochen</translation>
    </message>
    <message>
        <source>copied as &quot;%1&quot;</source>
        <translation>kopiert als „%1“</translation>
    </message>
    <message>
        <source>moved as &quot;%1&quot;</source>
        <translation>verschoben als „%1“</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is already in &quot;%2&quot;</source>
        <translation>„%1“ ist schon in „%2“</translation>
    </message>
</context>
<context>
    <name>TfRules</name>
    <message>
        <source>Rules</source>
        <translation>Regeln</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Save and close</source>
        <translation>Speichern und schließen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TfSettings</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Always on top</source>
        <translation>Immer im Vordergrund</translation>
    </message>
    <message>
        <source>Alpha Blend</source>
        <translation>Transparenz</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>Deckkraft</translation>
    </message>
    <message>
        <source>Automatically check for updates</source>
        <translation>Updates automatisch prüfen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Watched folders</source>
        <translation>Überwachte Ordner</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Move automatically</source>
        <translation>Automatisch verschieben</translation>
    </message>
    <message>
        <source>Watch Folder</source>
        <translation>Ordner überwachen</translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot be watched: its name begins or ends with a blank or holds a line break.</source>
        <translation>„%1“ kann nicht überwacht werden: sein Name beginnt oder endet mit einem Leerzeichen oder enthält einen Zeilenumbruch.</translation>
    </message>
</context>
<context>
    <name>Varno</name>
    <message>
        <source>Unable to create config directory &quot;%1&quot;</source>
        <translation>Der Konfigurationsordner „%1“ kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Unable to move &quot;%1&quot; to &quot;%2&quot;: %3</source>
        <translation>„%1“ kann nicht nach „%2“ verschoben werden: %3</translation>
    </message>
    <message>
        <source>not a file name</source>
        <translation>kein Dateiname</translation>
    </message>
    <message>
        <source>it is already in that folder</source>
        <translation>es liegt bereits in diesem Ordner</translation>
    </message>
    <message>
        <source>&quot;%1&quot; and &quot;%2&quot; are the same file</source>
        <translation>„%1“ und „%2“ sind dieselbe Datei</translation>
    </message>
    <message>
        <source>&quot;%1&quot; already exists</source>
        <translation>„%1“ existiert bereits</translation>
    </message>
    <message>
        <source>no free name for it</source>
        <translation>kein freier Name dafür</translation>
    </message>
    <message>
        <source>it is a mount point</source>
        <translation>es ist ein Einhängepunkt</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>&quot;%1&quot; was copied to &quot;%2&quot;, which could not be made durable: %3</source>
        <translation>„%1“ wurde nach „%2“ kopiert, doch die Kopie konnte nicht dauerhaft gesichert werden: %3</translation>
    </message>
    <message>
        <source>it changed while it was being moved, and was left</source>
        <translation>es hat sich während des Verschiebens verändert und wurde belassen</translation>
    </message>
    <message>
        <source>&quot;%1&quot; was copied to &quot;%2&quot;, but could not be removed completely: %3</source>
        <translation>„%1“ wurde nach „%2“ kopiert, konnte aber nicht vollständig entfernt werden: %3</translation>
    </message>
    <message>
        <source>Unable to read &quot;%1&quot;: %2</source>
        <translation>„%1“ kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The char set in mask &quot;%1&quot; is not valid!</source>
        <translation>Die Zeichenmenge in der Maske „%1“ ist ungültig!</translation>
    </message>
    <message>
        <source>XML file is too large</source>
        <translation>Die XML-Datei ist zu groß</translation>
    </message>
    <message>
        <source>XML file holds characters that XML does not allow</source>
        <translation>Die XML-Datei enthält Zeichen, die XML nicht erlaubt</translation>
    </message>
    <message>
        <source>XML file is nested too deeply</source>
        <translation>Die XML-Datei ist zu tief verschachtelt</translation>
    </message>
    <message>
        <source>XML file has a document type declaration</source>
        <translation>Die XML-Datei enthält eine Dokumenttyp-Deklaration</translation>
    </message>
    <message>
        <source>XML file has too many nodes</source>
        <translation>Die XML-Datei hat zu viele Knoten</translation>
    </message>
    <message>
        <source>XML error at line %1, column %2: %3</source>
        <translation>XML-Fehler in Zeile %1, Spalte %2: %3</translation>
    </message>
    <message>
        <source>XML file has wrong root element name</source>
        <translation>Das Wurzelelement der XML-Datei hat den falschen Namen</translation>
    </message>
    <message>
        <source>Unable to write &quot;%1&quot;: %2</source>
        <translation>„%1“ kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Unable to read &quot;%1&quot;: it is larger than %2 MiB</source>
        <translation>„%1“ kann nicht gelesen werden: die Datei ist größer als %2 MiB</translation>
    </message>
    <message>
        <source>the trash folder %1 cannot be opened: %2</source>
        <translation>der Papierkorbordner %1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>its file system&apos;s top folder %1 cannot be opened: %2</source>
        <translation>der oberste Ordner seines Dateisystems, %1, kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>cannot be created: %1</source>
        <translation>kann nicht angelegt werden: %1</translation>
    </message>
    <message>
        <source>cannot be examined: %1</source>
        <translation>kann nicht geprüft werden: %1</translation>
    </message>
    <message>
        <source>cannot be opened: %1</source>
        <translation>kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>%1 cannot be created: %2</source>
        <translation>%1 kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>the folder %1 cannot be opened: %2</source>
        <translation>der Ordner %1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>%1 cannot be found: %2</source>
        <translation>%1 ist nicht auffindbar: %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is gone or has changed since the run; it was left as it is</source>
        <translation>„%1“ ist seit dem Vorgang verschwunden oder verändert; es wurde belassen, wie es ist</translation>
    </message>
    <message>
        <source>the record of &quot;%1&quot; does not name a trash entry; it was left as it is</source>
        <translation>der Eintrag zu „%1“ nennt keinen Papierkorbeintrag; es wurde belassen, wie es ist</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be put back whole: %2</source>
        <translation>„%1“ konnte nicht vollständig zurückgeholt werden: %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; and &quot;%2&quot; are both there (the run was interrupted); they were left as they are</source>
        <translation>„%1“ und „%2“ sind beide vorhanden (der Vorgang wurde unterbrochen); sie wurden belassen, wie sie sind</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is back, but its trash entry &quot;%2&quot; could not be removed: %3</source>
        <translation>„%1“ ist zurück, doch sein Papierkorbeintrag „%2“ konnte nicht entfernt werden: %3</translation>
    </message>
    <message>
        <source>&quot;%1&quot; still holds an item that could not be put back</source>
        <translation>An „%1“ liegt noch ein Element, das nicht zurückgeholt werden konnte</translation>
    </message>
    <message>
        <source>Press OK to ignore and risk data corruption.</source>
        <translation>OK drücken, um den Fehler zu übergehen und beschädigte Daten zu riskieren.</translation>
    </message>
    <message>
        <source>Press Cancel to kill the program.</source>
        <translation>Abbrechen drücken, um das Programm sofort zu beenden.</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>it holds another file system (a mount point)</source>
        <translation>es enthält ein anderes Dateisystem (einen Einhängepunkt)</translation>
    </message>
    <message>
        <source>it changed while it was being copied</source>
        <translation>es hat sich während des Kopierens verändert</translation>
    </message>
    <message>
        <source>the trash folder %1 cannot be created: %2</source>
        <translation>der Papierkorbordner %1 kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>no trash folder can be used on its file system: %1 %2</source>
        <translation>auf seinem Dateisystem ist kein Papierkorbordner verwendbar: %1 %2</translation>
    </message>
    <message>
        <source>is a symbolic link</source>
        <translation>ist ein symbolischer Link</translation>
    </message>
    <message>
        <source>is not a folder</source>
        <translation>ist kein Ordner</translation>
    </message>
    <message>
        <source>belongs to another user</source>
        <translation>gehört einem anderen Benutzer</translation>
    </message>
    <message>
        <source>Unable to move %1 to the trash: %2</source>
        <translation>%1 kann nicht in den Papierkorb verschoben werden: %2</translation>
    </message>
    <message>
        <source>the path holds a NUL byte</source>
        <translation>der Pfad enthält ein NUL-Byte</translation>
    </message>
    <message>
        <source>it names no file or folder</source>
        <translation>er benennt weder eine Datei noch einen Ordner</translation>
    </message>
    <message>
        <source>the trash folder %1 cannot be resolved: %2</source>
        <translation>der Papierkorbordner %1 kann nicht aufgelöst werden: %2</translation>
    </message>
    <message>
        <source>it is the trash or lies in it</source>
        <translation>es ist der Papierkorb oder liegt darin</translation>
    </message>
    <message>
        <source>the trash lies in it</source>
        <translation>der Papierkorb liegt darin</translation>
    </message>
    <message>
        <source>%1 cannot be used: %2</source>
        <translation>%1 kann nicht verwendet werden: %2</translation>
    </message>
    <message>
        <source>the local time is not known</source>
        <translation>die Ortszeit ist nicht bekannt</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>every name for it in %1 is taken</source>
        <translation>jeder Name dafür in %1 ist vergeben</translation>
    </message>
    <message>
        <source>Unable to restore %1 from the trash: %2</source>
        <translation>%1 kann nicht aus dem Papierkorb zurückgeholt werden: %2</translation>
    </message>
    <message>
        <source>%1 is not its trash entry</source>
        <translation>%1 ist nicht sein Papierkorbeintrag</translation>
    </message>
    <message>
        <source>%1 is not a trash entry</source>
        <translation>%1 ist kein Papierkorbeintrag</translation>
    </message>
    <message>
        <source>%1 names no original location</source>
        <translation>%1 nennt keinen ursprünglichen Ort</translation>
    </message>
    <message>
        <source>%1 names no usable original location</source>
        <translation>%1 nennt keinen verwendbaren ursprünglichen Ort</translation>
    </message>
    <message>
        <source>the folder %1 no longer exists</source>
        <translation>der Ordner %1 existiert nicht mehr</translation>
    </message>
    <message>
        <source>%1 is back from the trash, but its trash entry %2 cannot be removed: %3</source>
        <translation>%1 ist aus dem Papierkorb zurück, doch sein Papierkorbeintrag %2 kann nicht entfernt werden: %3</translation>
    </message>
    <message>
        <source>&quot;%1&quot;, a partial copy an interrupted run left, could not be removed: %2</source>
        <translation>„%1“, eine unvollständige Kopie eines abgebrochenen Vorgangs, konnte nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>removed &quot;%1&quot;, a partial copy an interrupted run left</source>
        <translation>„%1“ entfernt, eine unvollständige Kopie eines abgebrochenen Vorgangs</translation>
    </message>
    <message>
        <source>&quot;%1&quot; and &quot;%2&quot; are one and the same now (a link or a mount leads from one to the other); it was left as it is</source>
        <translation>„%1“ und „%2“ sind jetzt ein und dasselbe (eine Verknüpfung oder ein Einhängepunkt führt vom einen zum anderen); es wurde so belassen</translation>
    </message>
    <message>
        <source>the journal is damaged at line %1</source>
        <translation>das Protokoll ist in Zeile %1 beschädigt</translation>
    </message>
    <message>
        <source>Unable to read &quot;%1&quot;: it holds more than %2 rules (one per line)</source>
        <translation>„%1“ kann nicht gelesen werden: die Datei enthält mehr als %2 Regeln (eine je Zeile)</translation>
    </message>
    <message>
        <source>The setting Settle=%1 in the [Watch] section is not a number of seconds from 0 to %3; the watch waits %2 seconds instead.</source>
        <translation>Die Einstellung Settle=%1 im Abschnitt [Watch] ist keine Zahl von Sekunden zwischen 0 und %3; die Überwachung wartet stattdessen %2 Sekunden.</translation>
    </message>
    <message>
        <source>the home folder is not known</source>
        <translation>der persönliche Ordner ist nicht bekannt</translation>
    </message>
    <message>
        <source>Unable to watch the folder &quot;%1&quot;: %2</source>
        <translation>Der Ordner „%1“ kann nicht überwacht werden: %2</translation>
    </message>
    <message>
        <source>Unable to watch folders: %1</source>
        <translation>Ordner können nicht überwacht werden: %1</translation>
    </message>
    <message>
        <source>the system&apos;s limit on watched folders is reached (fs.inotify.max_user_watches)</source>
        <translation>die Höchstzahl überwachter Ordner des Systems ist erreicht (fs.inotify.max_user_watches)</translation>
    </message>
    <message>
        <source>Rule %1 moves files from the watched folder &quot;%2&quot; back into it. Change the rule or watch another folder.</source>
        <translation>Regel %1 verschiebt Dateien aus dem überwachten Ordner „%2“ wieder in ihn hinein. Ändern Sie die Regel oder überwachen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source> -&gt; (rule %1) -&gt; &quot;%2&quot;</source>
        <translation> -&gt; (Regel %1) -&gt; „%2“</translation>
    </message>
    <message>
        <source>Files would go round between watched folders: %1. Change the rules or watch other folders.</source>
        <translation>Dateien würden zwischen überwachten Ordnern im Kreis gehen: %1. Ändern Sie die Regeln oder überwachen Sie andere Ordner.</translation>
    </message>
    <message>
        <source>Unable to copy &quot;%1&quot; to &quot;%2&quot;: %3</source>
        <translation>„%1“ kann nicht nach „%2“ kopiert werden: %3</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a copy of &quot;%2&quot;, which is gone or has changed since the run; the copy was left as it is</source>
        <translation>„%1“ ist eine Kopie von „%2“, das seit dem Lauf verschwunden ist oder sich geändert hat; die Kopie wurde gelassen, wie sie ist</translation>
    </message>
    <message>
        <source>the copy &quot;%1&quot; could not be removed: %2</source>
        <translation>die Kopie „%1“ konnte nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be replaced: it could not be sent to the trash: %2</source>
        <translation>„%1“ konnte nicht ersetzt werden: es konnte nicht in den Papierkorb verschoben werden: %2</translation>
    </message>
    <message>
        <source>%1 cannot be made: %2</source>
        <translation>%1 kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a journal this program can read; it was skipped</source>
        <translation>„%1“ ist kein Protokoll, das dieses Programm lesen kann; es wurde übersprungen</translation>
    </message>
    <message>
        <source>&quot;%1&quot; was moved on by run %2; it was left where it is</source>
        <translation>„%1“ wurde von Vorgang %2 weiterverschoben; es wurde gelassen, wo es ist</translation>
    </message>
    <message>
        <source>the run is still going on, or another undo is putting it back</source>
        <translation>der Vorgang läuft noch, oder ein anderes Rückgängigmachen legt ihn gerade zurück</translation>
    </message>
    <message>
        <source>%1, line %2 is ignored: it has no mask</source>
        <translation>%1, Zeile %2 wird übergangen: sie hat keine Maske</translation>
    </message>
    <message>
        <source>%1, line %2: &quot;%3&quot; is ignored: an option is written KEY OP VALUE, such as size&gt;10M</source>
        <translation>%1, Zeile %2: „%3“ wird übergangen: eine Option schreibt sich SCHLÜSSEL OP WERT, etwa size&gt;10M</translation>
    </message>
    <message>
        <source>%1, line %2: what follows the end-of-file mark (0x1A) is ignored</source>
        <translation>%1, Zeile %2: was nach der Dateiende-Marke (0x1A) folgt, wird übergangen</translation>
    </message>
    <message numerus="yes">
        <source>%1: %n more line(s) ignored</source>
        <translation>
            <numerusform>%1: %n weitere Zeile übergangen</numerusform>
            <numerusform>%1: %n weitere Zeilen übergangen</numerusform>
        </translation>
    </message>
    <message>
        <source>no free name for it: with a number its name would be longer than %1 bytes</source>
        <translation>kein freier Name dafür: mit einer Nummer wäre sein Name länger als %1 Bytes</translation>
    </message>
    <message>
        <source>no free name for it: %1</source>
        <translation>kein freier Name dafür: %1</translation>
    </message>
</context>
<context>
    <name>WhereFoundModel</name>
    <message>
        <source>Run %1</source>
        <translation>Vorgang %1</translation>
    </message>
    <message>
        <source>Moved on by run %1</source>
        <translation>Weiter verschoben von Vorgang %1</translation>
    </message>
    <message>
        <source>put back</source>
        <translation>zurückgelegt</translation>
    </message>
    <message>
        <source>the trash</source>
        <translation>der Papierkorb</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Vorgang</translation>
    </message>
    <message>
        <source>What</source>
        <translation>Was</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Jetzt</translation>
    </message>
</context>
<context>
    <name>WindowWatch</name>
    <message>
        <source>&quot;%1&quot; is no longer there to watch.</source>
        <translation>„%1“ ist nicht mehr da und kann nicht überwacht werden.</translation>
    </message>
    <message>
        <source>The watched folders are not watched: %1</source>
        <translation>Die überwachten Ordner werden nicht überwacht: %1</translation>
    </message>
    <message>
        <source>Watching stopped: %1</source>
        <translation>Überwachung beendet: %1</translation>
    </message>
    <message>
        <source>Nothing was undone: a move run is under way. Try again once it is over.</source>
        <translation>Nichts wurde rückgängig gemacht: ein Verschiebevorgang läuft. Versuchen Sie es erneut, wenn er vorbei ist.</translation>
    </message>
    <message>
        <source>Nothing was undone: run %1 is no longer kept.</source>
        <translation>Nichts wurde rückgängig gemacht: Vorgang %1 wird nicht mehr aufbewahrt.</translation>
    </message>
    <message>
        <source>Nothing was undone: run %1 is undone already.</source>
        <translation>Nichts wurde rückgängig gemacht: Vorgang %1 ist schon rückgängig gemacht.</translation>
    </message>
</context>
</TS>
