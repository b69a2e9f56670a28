# Core
core_similarity_original = Origineel
core_similarity_very_high = Zeer hoog
core_similarity_high = Hoog
core_similarity_medium = Gemiddeld
core_similarity_small = Laag
core_similarity_very_small = Zeer laag
core_similarity_minimal = Minimaal

core_cannot_open_dir = Kan map {$dir} niet openen, reden: {$reason}
core_cannot_read_entry_dir = Kan item in map {$dir} niet lezen, reden: {$reason}
core_cannot_read_metadata_dir = Kan metagegevens in map {$dir} niet lezen, reden: {$reason}
core_cannot_read_metadata_file = Kan metagegevens van bestand {$file} niet lezen, reden: {$reason}
core_file_modified_before_epoch = Bestand {$name} lijkt vóór het Unix-tijdperk gewijzigd te zijn
core_folder_modified_before_epoch = Map {$name} lijkt vóór het Unix-tijdperk gewijzigd te zijn
core_file_no_modification_date = Kan wijzigingsdatum van bestand {$name} niet ophalen, reden: {$reason}
core_folder_no_modification_date = Kan wijzigingsdatum van map {$name} niet ophalen, reden: {$reason}
core_unknown_directory_entry = Onbekend type mapitem "{ $path }"
core_invalid_symlink_infinite_recursion = Oneindige recursie
core_invalid_symlink_non_existent_destination = Doelbestand bestaat niet

core_cannot_start_scan_no_included_paths = Kan de scan niet starten, want er zijn geen opgenomen paden
core_skip_exist_check_all_included_paths_nonexistent = Kan de scan niet starten, want geen van de opgenomen paden bestaat
core_missing_no_chosen_included_path = Er is geen geldig opgenomen pad gekozen (uitgesloten paden hebben mogelijk alle opgenomen paden uitgesloten)
core_reference_included_paths_same = Kan de scan niet starten: alle geldige opgenomen paden zijn ook referentiepaden; controleer of schakel de referentiepaden uit
core_path_must_exists = Het opgegeven pad moet bestaan, { $path } wordt genegeerd
core_must_be_directory_or_file = Het opgegeven pad moet naar een geldige map of een geldig bestand wijzen, { $path } wordt genegeerd
core_needs_allowed_extensions_limited_by_tool = Kan de scan niet starten: alle extensies van dit hulpmiddel ({ $extensions }) zijn uitgesloten
core_needs_allowed_extensions = Kan de scan niet starten, want er is geen toegestane extensie over
core_excluded_paths_pointless_slash = / uitsluiten heeft geen zin, want dan wordt geen enkel bestand gescand
core_paths_unable_to_get_device_id = Kan apparaat-ID van map { $path } niet ophalen
core_folder_does_not_exist = Map "{ $path }" bestaat niet
core_path_not_directory = Pad "{ $path }" is geen map
core_test_error_for_folder = Testfout voor map "{ $path }"
core_invalid_extension_contains_space = Extensie "{ $extension }" bevat een spatie en wordt genegeerd
core_invalid_extension_contains_dot = Extensie "{ $extension }" bevat een punt en wordt genegeerd
core_needs_to_set_at_least_one_broken_option = Kies minstens één soort beschadigde bestanden om te controleren
core_needs_to_set_at_least_one_bad_name_option = Kies minstens één regel voor foute namen om te controleren
core_no_similarity_method_selected = Kies minstens één gelijkenismethode

core_cannot_create_or_open_cache_file = Kan cachebestand "{ $file }" niet aanmaken of openen, reden: { $reason }
core_failed_to_load_data_from_cache = Laden van gegevens uit cachebestand { $file } mislukt, reden: { $reason }
core_failed_to_load_data_from_json_cache = Laden van gegevens uit JSON-cachebestand { $file } mislukt, reden: { $reason }
core_failed_to_write_data_to_cache = Kan geen gegevens naar cachebestand "{ $file }" schrijven, reden: { $reason }
core_properly_saved_cache_entries = { $count } cache-items correct in het bestand opgeslagen.
core_cannot_create_config_folder = Kan configuratiemap "{ $folder }" niet aanmaken, reden: { $reason }
core_cannot_create_cache_folder = Kan cachemap "{ $folder }" niet aanmaken, reden: { $reason }
core_cannot_set_config_cache_path = Kan het configuratie-/cachepad niet instellen: configuratie en cache worden niet gebruikt.

core_error_removing = Fout bij het verwijderen van "{ $file }": { $error }
core_error_moving_to_trash = Fout bij het verplaatsen van "{ $file }" naar de prullenbak: { $error }
core_not_directory_remove = Poging om map "{ $path }" te verwijderen, die geen map is
core_cannot_read_directory = Kan map "{ $path }" niet lezen
core_cannot_read_entry_from_directory = Kan item uit map "{ $path }" niet lezen
core_folder_contains_file_inside = Map "{ $folder }" bevat bestand "{ $entry }"

core_messages_limit_reached_characters = De meldingen overschrijden de grens van { $limit } tekens, de rest is afgekapt
core_messages_limit_reached_lines = De meldingen overschrijden de grens van { $limit } regels, de rest is afgekapt

core_unable_check_hash_of_file = Kan hash van bestand "{ $file }" niet controleren, reden: { $reason }
core_error_checking_hash_of_file = Fout bij het controleren van de hash van bestand "{ $file }", reden: { $reason }
core_error_comparing_fingerprints = Fout bij het vergelijken van vingerafdrukken, reden: { $reason }
core_unknown_exif_tag_group = Onbekende EXIF-taggroep "{ $group }"
core_image_zero_dimensions = Afbeelding heeft breedte of hoogte nul "{ $path }"
core_image_open_failed = Kan afbeeldingsbestand "{ $path }" niet openen: { $reason }
core_image_too_large = Afbeelding is te groot ({ $width }x{ $height }): meer dan de ondersteunde { $max } pixels

core_failed_to_spawn_command = Starten van opdracht "{ $command }" mislukt, reden: { $reason }
core_failed_to_check_process_status = Controleren van de status van opdracht "{ $command }" mislukt, reden: { $reason }
core_failed_to_wait_for_process = Wachten op opdracht "{ $command }" mislukt, reden: { $reason }

core_video_file_does_not_exist = Videobestand "{ $path }" bestaat niet
core_failed_to_read_video_properties = Lezen van eigenschappen van video "{ $file }" mislukt, reden: { $reason }
core_failed_to_get_video_metadata = Ophalen van metagegevens van video "{ $file }" mislukt, reden: { $reason }
core_failed_to_get_video_codec = Ophalen van codec van video "{ $file }" mislukt
core_failed_to_get_video_duration = Ophalen van duur van video "{ $file }" mislukt
core_failed_to_get_video_dimensions = Ophalen van afmetingen van video "{ $file }" mislukt
core_video_width_exceeds_limit = Video "{ $file }" is { $width } pixels breed, meer dan de grens van { $limit }
core_video_height_exceeds_limit = Video "{ $file }" is { $height } pixels hoog, meer dan de grens van { $limit }
core_unknown_codec = Onbekende codec "{ $codec }"
core_invalid_video_optimizer_mode = Ongeldige modus voor video-optimalisatie "{ $mode }"
core_failed_to_process_video = Verwerken van video "{ $file }" mislukt, reden: { $reason }
core_failed_to_optimize_video = Optimaliseren van video "{ $file }" mislukt, reden: { $reason }
core_optimized_file_larger = Geoptimaliseerd bestand "{ $file }" ({ $new_size } bytes) is groter dan het origineel ({ $original_size } bytes), het origineel blijft behouden
core_failed_to_get_metadata_of_optimized_file = Ophalen van metagegevens van geoptimaliseerd bestand "{ $file }" mislukt, reden: { $reason }
core_failed_to_replace_with_optimized = Vervangen van "{ $file }" door de geoptimaliseerde versie mislukt, reden: { $reason }
core_invalid_crop_rectangle = Ongeldige bijsnijrechthoek: links { $left }, boven { $top }, rechts { $right }, onder { $bottom }
core_failed_to_crop_video = Bijsnijden van video "{ $file }" mislukt, reden: { $reason }
core_failed_to_crop_video_file = Schrijven van bijgesneden videobestand "{ $file }" mislukt, reden: { $reason }
core_cropped_video_not_created = Bijgesneden videobestand "{ $file }" is niet aangemaakt
core_video_processing_stopped_by_user = Videoverwerking is door de gebruiker gestopt

core_failed_to_load_image_frame = Laden van frame-afbeelding "{ $file }" mislukt, reden: { $reason }
core_failed_to_extract_frame = Uitnemen van frame uit video "{ $file }" mislukt, reden: { $reason }
core_failed_to_extract_frame_at_seek_time = Uitnemen van frame uit video "{ $file }" op { $time } seconden mislukt, reden: { $reason }
core_failed_get_frame_at_timestamp = Ophalen van frame uit video "{ $file }" op { $timestamp } seconden mislukt, reden: { $reason }
core_failed_get_frame_from_file = Ophalen van frame uit bestand "{ $file }" mislukt, reden: { $reason }
core_frame_dimensions_mismatch = Een frame van video "{ $file }" meet { $actual_width }x{ $actual_height } in plaats van { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Opslaan van miniatuur "{ $file }" mislukt, reden: { $reason }
core_failed_to_generate_thumbnail = Maken van miniatuur van "{ $file }" mislukt, reden: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Maken van miniatuur van "{ $file }" mislukt, de frames hebben verschillende afmetingen
core_thumbnail_generation_stopped_by_user = Het maken van miniaturen is door de gebruiker gestopt

core_ffmpeg_not_found = Geen werkende installatie van FFmpeg gevonden
core_ffmpeg_not_found_windows = Zorg dat ffmpeg.exe en ffprobe.exe in PATH of in de map van het programma staan
core_failed_to_execute_ffmpeg = Uitvoeren van FFmpeg op "{ $file }" mislukt, reden: { $reason }
core_ffmpeg_failed_with_status = FFmpeg is mislukt op "{ $file }" met status { $status }
