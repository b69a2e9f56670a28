# Core
core_similarity_original = Original
core_similarity_very_high = Sehr hoch
core_similarity_high = Hoch
core_similarity_medium = Mittel
core_similarity_small = Gering
core_similarity_very_small = Sehr gering
core_similarity_minimal = Minimal

core_cannot_open_dir = Ordner {$dir} kann nicht geöffnet werden, Grund: {$reason}
core_cannot_read_entry_dir = Eintrag in Ordner {$dir} kann nicht gelesen werden, Grund: {$reason}
core_cannot_read_metadata_dir = Metadaten in Ordner {$dir} können nicht gelesen werden, Grund: {$reason}
core_cannot_read_metadata_file = Metadaten der Datei {$file} können nicht gelesen werden, Grund: {$reason}
core_file_modified_before_epoch = Die Datei {$name} wurde anscheinend vor der Unix-Epoche geändert
core_folder_modified_before_epoch = Der Ordner {$name} wurde anscheinend vor der Unix-Epoche geändert
core_file_no_modification_date = Änderungsdatum der Datei {$name} nicht verfügbar, Grund: {$reason}
core_folder_no_modification_date = Änderungsdatum des Ordners {$name} nicht verfügbar, Grund: {$reason}
core_unknown_directory_entry = Unbekannter Typ des Ordnereintrags „{ $path }“
core_invalid_symlink_infinite_recursion = Endlose Rekursion
core_invalid_symlink_non_existent_destination = Zieldatei existiert nicht

core_cannot_start_scan_no_included_paths = Suche kann nicht starten, da keine Pfade eingeschlossen sind
core_skip_exist_check_all_included_paths_nonexistent = Suche kann nicht starten, da keiner der eingeschlossenen Pfade existiert
core_missing_no_chosen_included_path = Kein gültiger eingeschlossener Pfad gewählt (ausgeschlossene Pfade könnten alle eingeschlossenen ausgeschlossen haben)
core_reference_included_paths_same = Suche kann nicht starten, da alle gültigen eingeschlossenen Pfade auch Referenzpfade sind; prüfen oder deaktivieren Sie die Referenzpfade
core_path_must_exists = Der angegebene Pfad muss existieren, { $path } wird ignoriert
core_must_be_directory_or_file = Der angegebene Pfad muss auf einen gültigen Ordner oder eine Datei zeigen, { $path } wird ignoriert
core_needs_allowed_extensions_limited_by_tool = Suche kann nicht starten, da alle Erweiterungen dieses Werkzeugs ({ $extensions }) ausgeschlossen wurden
core_needs_allowed_extensions = Suche kann nicht starten, da keine erlaubte Erweiterung übrig ist
core_excluded_paths_pointless_slash = / auszuschließen ist sinnlos, da dann keine Dateien durchsucht werden
core_paths_unable_to_get_device_id = Geräte-ID des Ordners { $path } nicht verfügbar
core_folder_does_not_exist = Der Ordner „{ $path }“ existiert nicht
core_path_not_directory = Der Pfad „{ $path }“ ist kein Ordner
core_test_error_for_folder = Testfehler für Ordner „{ $path }“
core_invalid_extension_contains_space = Die Erweiterung „{ $extension }“ enthält ein Leerzeichen und wird ignoriert
core_invalid_extension_contains_dot = Die Erweiterung „{ $extension }“ enthält einen Punkt und wird ignoriert
core_needs_to_set_at_least_one_broken_option = Wählen Sie mindestens eine Art beschädigter Dateien zur Prüfung
core_needs_to_set_at_least_one_bad_name_option = Wählen Sie mindestens eine Regel für fehlerhafte Namen zur Prüfung
core_no_similarity_method_selected = Wählen Sie mindestens eine Ähnlichkeitsmethode

core_cannot_create_or_open_cache_file = Cache-Datei „{ $file }“ kann nicht erstellt oder geöffnet werden, Grund: { $reason }
core_failed_to_load_data_from_cache = Daten aus der Cache-Datei { $file } konnten nicht geladen werden, Grund: { $reason }
core_failed_to_load_data_from_json_cache = Daten aus der JSON-Cache-Datei { $file } konnten nicht geladen werden, Grund: { $reason }
core_failed_to_write_data_to_cache = Daten können nicht in die Cache-Datei „{ $file }“ geschrieben werden, Grund: { $reason }
core_properly_saved_cache_entries = { $count } Cache-Einträge erfolgreich in die Datei gespeichert.
core_cannot_create_config_folder = Konfigurationsordner „{ $folder }“ kann nicht erstellt werden, Grund: { $reason }
core_cannot_create_cache_folder = Cache-Ordner „{ $folder }“ kann nicht erstellt werden, Grund: { $reason }
core_cannot_set_config_cache_path = Konfigurations-/Cache-Pfad kann nicht gesetzt werden – Konfiguration und Cache werden nicht verwendet.

core_error_removing = Fehler beim Entfernen von „{ $file }“: { $error }
core_error_moving_to_trash = Fehler beim Verschieben von „{ $file }“ in den Papierkorb: { $error }
core_not_directory_remove = Der zu entfernende Ordner „{ $path }“ ist kein Ordner
core_cannot_read_directory = Ordner „{ $path }“ kann nicht gelesen werden
core_cannot_read_entry_from_directory = Eintrag aus Ordner „{ $path }“ kann nicht gelesen werden
core_folder_contains_file_inside = Der Ordner „{ $folder }“ enthält die Datei „{ $entry }“

core_messages_limit_reached_characters = Die Meldungen überschreiten die Grenze von { $limit } Zeichen, der Rest wurde abgeschnitten
core_messages_limit_reached_lines = Die Meldungen überschreiten die Grenze von { $limit } Zeilen, der Rest wurde abgeschnitten

core_unable_check_hash_of_file = Hash der Datei „{ $file }“ kann nicht geprüft werden, Grund: { $reason }
core_error_checking_hash_of_file = Fehler beim Prüfen des Hashes der Datei „{ $file }“, Grund: { $reason }
core_error_comparing_fingerprints = Fehler beim Vergleichen der Fingerabdrücke, Grund: { $reason }
core_unknown_exif_tag_group = Unbekannte EXIF-Tag-Gruppe „{ $group }“
core_image_zero_dimensions = Das Bild hat die Breite oder Höhe null: „{ $path }“
core_image_open_failed = Bilddatei „{ $path }“ kann nicht geöffnet werden: { $reason }
core_image_too_large = Das Bild ist zu groß ({ $width }x{ $height }) – mehr als die unterstützten { $max } Pixel

core_failed_to_spawn_command = Befehl „{ $command }“ konnte nicht gestartet werden, Grund: { $reason }
core_failed_to_check_process_status = Status des Befehls „{ $command }“ konnte nicht geprüft werden, Grund: { $reason }
core_failed_to_wait_for_process = Warten auf den Befehl „{ $command }“ fehlgeschlagen, Grund: { $reason }

core_video_file_does_not_exist = Die Videodatei „{ $path }“ existiert nicht
core_failed_to_read_video_properties = Eigenschaften des Videos „{ $file }“ konnten nicht gelesen werden, Grund: { $reason }
core_failed_to_get_video_metadata = Metadaten des Videos „{ $file }“ nicht verfügbar, Grund: { $reason }
core_failed_to_get_video_codec = Codec des Videos „{ $file }“ nicht verfügbar
core_failed_to_get_video_duration = Dauer des Videos „{ $file }“ nicht verfügbar
core_failed_to_get_video_dimensions = Abmessungen des Videos „{ $file }“ nicht verfügbar
core_video_width_exceeds_limit = Das Video „{ $file }“ ist { $width } Pixel breit, mehr als die Grenze von { $limit }
core_video_height_exceeds_limit = Das Video „{ $file }“ ist { $height } Pixel hoch, mehr als die Grenze von { $limit }
core_unknown_codec = Unbekannter Codec „{ $codec }“
core_invalid_video_optimizer_mode = Ungültiger Modus der Videooptimierung „{ $mode }“
core_failed_to_process_video = Das Video „{ $file }“ konnte nicht verarbeitet werden, Grund: { $reason }
core_failed_to_optimize_video = Das Video „{ $file }“ konnte nicht optimiert werden, Grund: { $reason }
core_optimized_file_larger = Die optimierte Datei „{ $file }“ ({ $new_size } Bytes) ist größer als das Original ({ $original_size } Bytes), das Original bleibt erhalten
core_failed_to_get_metadata_of_optimized_file = Metadaten der optimierten Datei „{ $file }“ nicht verfügbar, Grund: { $reason }
core_failed_to_replace_with_optimized = „{ $file }“ konnte nicht durch die optimierte Fassung ersetzt werden, Grund: { $reason }
core_invalid_crop_rectangle = Ungültiges Zuschneiderechteck: links { $left }, oben { $top }, rechts { $right }, unten { $bottom }
core_failed_to_crop_video = Das Video „{ $file }“ konnte nicht zugeschnitten werden, Grund: { $reason }
core_failed_to_crop_video_file = Die zugeschnittene Videodatei „{ $file }“ konnte nicht geschrieben werden, Grund: { $reason }
core_cropped_video_not_created = Die zugeschnittene Videodatei „{ $file }“ wurde nicht erstellt
core_video_processing_stopped_by_user = Die Videoverarbeitung wurde vom Benutzer angehalten

core_failed_to_load_image_frame = Einzelbild „{ $file }“ konnte nicht geladen werden, Grund: { $reason }
core_failed_to_extract_frame = Einzelbild aus dem Video „{ $file }“ konnte nicht entnommen werden, Grund: { $reason }
core_failed_to_extract_frame_at_seek_time = Einzelbild des Videos „{ $file }“ bei { $time } Sekunden konnte nicht entnommen werden, Grund: { $reason }
core_failed_get_frame_at_timestamp = Einzelbild des Videos „{ $file }“ bei { $timestamp } Sekunden nicht verfügbar, Grund: { $reason }
core_failed_get_frame_from_file = Einzelbild aus der Datei „{ $file }“ nicht verfügbar, Grund: { $reason }
core_frame_dimensions_mismatch = Ein Einzelbild des Videos „{ $file }“ misst { $actual_width }x{ $actual_height } statt { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Vorschaubild „{ $file }“ konnte nicht gespeichert werden, Grund: { $reason }
core_failed_to_generate_thumbnail = Vorschaubild für „{ $file }“ konnte nicht erstellt werden, Grund: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Vorschaubild für „{ $file }“ konnte nicht erstellt werden, die Einzelbilder haben unterschiedliche Abmessungen
core_thumbnail_generation_stopped_by_user = Die Erstellung der Vorschaubilder wurde vom Benutzer angehalten

core_ffmpeg_not_found = Keine funktionierende Installation von FFmpeg gefunden
core_ffmpeg_not_found_windows = Stellen Sie sicher, dass ffmpeg.exe und ffprobe.exe im PATH oder im Ordner des Programms liegen
core_failed_to_execute_ffmpeg = FFmpeg konnte für „{ $file }“ nicht ausgeführt werden, Grund: { $reason }
core_ffmpeg_failed_with_status = FFmpeg ist bei „{ $file }“ mit Status { $status } fehlgeschlagen
