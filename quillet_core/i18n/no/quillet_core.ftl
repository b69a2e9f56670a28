# Core
core_similarity_original = Original
core_similarity_very_high = Svært høy
core_similarity_high = Høy
core_similarity_medium = Middels
core_similarity_small = Lav
core_similarity_very_small = Svært lav
core_similarity_minimal = Minimal

core_cannot_open_dir = Kan ikke åpne mappen {$dir}, årsak: {$reason}
core_cannot_read_entry_dir = Kan ikke lese en oppføring i mappen {$dir}, årsak: {$reason}
core_cannot_read_metadata_dir = Kan ikke lese metadata i mappen {$dir}, årsak: {$reason}
core_cannot_read_metadata_file = Kan ikke lese metadata for filen {$file}, årsak: {$reason}
core_file_modified_before_epoch = Filen {$name} ser ut til å være endret før Unix-epoken
core_folder_modified_before_epoch = Mappen {$name} ser ut til å være endret før Unix-epoken
core_file_no_modification_date = Kan ikke hente endringsdato for filen {$name}, årsak: {$reason}
core_folder_no_modification_date = Kan ikke hente endringsdato for mappen {$name}, årsak: {$reason}
core_unknown_directory_entry = Ukjent type mappeoppføring «{ $path }»
core_invalid_symlink_infinite_recursion = Uendelig rekursjon
core_invalid_symlink_non_existent_destination = Målfilen finnes ikke

core_cannot_start_scan_no_included_paths = Kan ikke starte søket, fordi ingen stier er inkludert
core_skip_exist_check_all_included_paths_nonexistent = Kan ikke starte søket, fordi ingen av de inkluderte stiene finnes
core_missing_no_chosen_included_path = Ingen gyldig inkludert sti ble valgt (ekskluderte stier kan ha utelukket alle inkluderte)
core_reference_included_paths_same = Kan ikke starte søket: alle gyldige inkluderte stier er også referansestier; kontroller eller slå av referansestiene
core_path_must_exists = Den oppgitte stien må finnes, { $path } ignoreres
core_must_be_directory_or_file = Den oppgitte stien må peke på en gyldig mappe eller fil, { $path } ignoreres
core_needs_allowed_extensions_limited_by_tool = Kan ikke starte søket: alle filendelsene i dette verktøyet ({ $extensions }) er utelukket
core_needs_allowed_extensions = Kan ikke starte søket, fordi ingen tillatt filendelse er igjen
core_excluded_paths_pointless_slash = Å utelukke / er meningsløst, fordi ingen filer da blir søkt gjennom
core_paths_unable_to_get_device_id = Kan ikke hente enhets-ID for mappen { $path }
core_folder_does_not_exist = Mappen «{ $path }» finnes ikke
core_path_not_directory = Stien «{ $path }» er ikke en mappe
core_test_error_for_folder = Testfeil for mappen «{ $path }»
core_invalid_extension_contains_space = Filendelsen «{ $extension }» inneholder et mellomrom og ignoreres
core_invalid_extension_contains_dot = Filendelsen «{ $extension }» inneholder et punktum og ignoreres
core_needs_to_set_at_least_one_broken_option = Velg minst én type ødelagte filer som skal kontrolleres
core_needs_to_set_at_least_one_bad_name_option = Velg minst én regel for feil navn som skal kontrolleres
core_no_similarity_method_selected = Velg minst én likhetsmetode

core_cannot_create_or_open_cache_file = Kan ikke opprette eller åpne hurtigbufferfilen «{ $file }», årsak: { $reason }
core_failed_to_load_data_from_cache = Kunne ikke laste data fra hurtigbufferfilen { $file }, årsak: { $reason }
core_failed_to_load_data_from_json_cache = Kunne ikke laste data fra JSON-hurtigbufferfilen { $file }, årsak: { $reason }
core_failed_to_write_data_to_cache = Kan ikke skrive data til hurtigbufferfilen «{ $file }», årsak: { $reason }
core_properly_saved_cache_entries = { $count } hurtigbufferoppføringer ble lagret i filen.
core_cannot_create_config_folder = Kan ikke opprette konfigurasjonsmappen «{ $folder }», årsak: { $reason }
core_cannot_create_cache_folder = Kan ikke opprette hurtigbuffermappen «{ $folder }», årsak: { $reason }
core_cannot_set_config_cache_path = Kan ikke angi sti for konfigurasjon og hurtigbuffer – de blir ikke brukt.

core_error_removing = Feil ved fjerning av «{ $file }»: { $error }
core_error_moving_to_trash = Feil ved flytting av «{ $file }» til papirkurven: { $error }
core_not_directory_remove = Forsøk på å fjerne mappen «{ $path }», som ikke er en mappe
core_cannot_read_directory = Kan ikke lese mappen «{ $path }»
core_cannot_read_entry_from_directory = Kan ikke lese en oppføring fra mappen «{ $path }»
core_folder_contains_file_inside = Mappen «{ $folder }» inneholder filen «{ $entry }»

core_messages_limit_reached_characters = Meldingene overskrider grensen på { $limit } tegn, resten ble kuttet
core_messages_limit_reached_lines = Meldingene overskrider grensen på { $limit } linjer, resten ble kuttet

core_unable_check_hash_of_file = Kan ikke kontrollere hashen til filen «{ $file }», årsak: { $reason }
core_error_checking_hash_of_file = Feil ved kontroll av hashen til filen «{ $file }», årsak: { $reason }
core_error_comparing_fingerprints = Feil ved sammenligning av fingeravtrykk, årsak: { $reason }
core_unknown_exif_tag_group = Ukjent EXIF-taggruppe «{ $group }»
core_image_zero_dimensions = Bildet har bredde eller høyde null «{ $path }»
core_image_open_failed = Kan ikke åpne bildefilen «{ $path }»: { $reason }
core_image_too_large = Bildet er for stort ({ $width }x{ $height }) – mer enn de støttede { $max } pikslene

core_failed_to_spawn_command = Kunne ikke starte kommandoen «{ $command }», årsak: { $reason }
core_failed_to_check_process_status = Kunne ikke kontrollere statusen til kommandoen «{ $command }», årsak: { $reason }
core_failed_to_wait_for_process = Kunne ikke vente på kommandoen «{ $command }», årsak: { $reason }

core_video_file_does_not_exist = Videofilen «{ $path }» finnes ikke
core_failed_to_read_video_properties = Kunne ikke lese egenskapene til videoen «{ $file }», årsak: { $reason }
core_failed_to_get_video_metadata = Kunne ikke hente metadata for videoen «{ $file }», årsak: { $reason }
core_failed_to_get_video_codec = Kunne ikke hente kodeken til videoen «{ $file }»
core_failed_to_get_video_duration = Kunne ikke hente lengden på videoen «{ $file }»
core_failed_to_get_video_dimensions = Kunne ikke hente målene til videoen «{ $file }»
core_video_width_exceeds_limit = Videoen «{ $file }» er { $width } piksler bred, mer enn grensen på { $limit }
core_video_height_exceeds_limit = Videoen «{ $file }» er { $height } piksler høy, mer enn grensen på { $limit }
core_unknown_codec = Ukjent kodek «{ $codec }»
core_invalid_video_optimizer_mode = Ugyldig modus for videooptimalisering «{ $mode }»
core_failed_to_process_video = Kunne ikke behandle videoen «{ $file }», årsak: { $reason }
core_failed_to_optimize_video = Kunne ikke optimalisere videoen «{ $file }», årsak: { $reason }
core_optimized_file_larger = Den optimaliserte filen «{ $file }» ({ $new_size } byte) er større enn originalen ({ $original_size } byte), originalen beholdes
core_failed_to_get_metadata_of_optimized_file = Kunne ikke hente metadata for den optimaliserte filen «{ $file }», årsak: { $reason }
core_failed_to_replace_with_optimized = Kunne ikke erstatte «{ $file }» med den optimaliserte versjonen, årsak: { $reason }
core_invalid_crop_rectangle = Ugyldig beskjæringsrektangel: venstre { $left }, topp { $top }, høyre { $right }, bunn { $bottom }
core_failed_to_crop_video = Kunne ikke beskjære videoen «{ $file }», årsak: { $reason }
core_failed_to_crop_video_file = Kunne ikke skrive den beskårne videofilen «{ $file }», årsak: { $reason }
core_cropped_video_not_created = Den beskårne videofilen «{ $file }» ble ikke opprettet
core_video_processing_stopped_by_user = Videobehandlingen ble stoppet av brukeren

core_failed_to_load_image_frame = Kunne ikke laste bilderuten «{ $file }», årsak: { $reason }
core_failed_to_extract_frame = Kunne ikke hente ut en bilderute fra videoen «{ $file }», årsak: { $reason }
core_failed_to_extract_frame_at_seek_time = Kunne ikke hente ut bilderuten fra videoen «{ $file }» ved { $time } sekunder, årsak: { $reason }
core_failed_get_frame_at_timestamp = Kunne ikke hente bilderuten fra videoen «{ $file }» ved { $timestamp } sekunder, årsak: { $reason }
core_failed_get_frame_from_file = Kunne ikke hente en bilderute fra filen «{ $file }», årsak: { $reason }
core_frame_dimensions_mismatch = En bilderute i videoen «{ $file }» måler { $actual_width }x{ $actual_height } i stedet for { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Kunne ikke lagre miniatyrbildet «{ $file }», årsak: { $reason }
core_failed_to_generate_thumbnail = Kunne ikke lage miniatyrbilde av «{ $file }», årsak: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Kunne ikke lage miniatyrbilde av «{ $file }», bilderutene har ulike mål
core_thumbnail_generation_stopped_by_user = Laging av miniatyrbilder ble stoppet av brukeren

core_ffmpeg_not_found = Fant ingen fungerende installasjon av FFmpeg
core_ffmpeg_not_found_windows = Sørg for at ffmpeg.exe og ffprobe.exe ligger i PATH eller i programmets mappe
core_failed_to_execute_ffmpeg = Kunne ikke kjøre FFmpeg på «{ $file }», årsak: { $reason }
core_ffmpeg_failed_with_status = FFmpeg mislyktes på «{ $file }» med status { $status }
