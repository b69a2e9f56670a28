# Core
core_similarity_original = Original
core_similarity_very_high = Mycket hög
core_similarity_high = Hög
core_similarity_medium = Medel
core_similarity_small = Låg
core_similarity_very_small = Mycket låg
core_similarity_minimal = Minimal

core_cannot_open_dir = Kan inte öppna mappen {$dir}, orsak: {$reason}
core_cannot_read_entry_dir = Kan inte läsa en post i mappen {$dir}, orsak: {$reason}
core_cannot_read_metadata_dir = Kan inte läsa metadata i mappen {$dir}, orsak: {$reason}
core_cannot_read_metadata_file = Kan inte läsa metadata för filen {$file}, orsak: {$reason}
core_file_modified_before_epoch = Filen {$name} verkar ha ändrats före Unix-epoken
core_folder_modified_before_epoch = Mappen {$name} verkar ha ändrats före Unix-epoken
core_file_no_modification_date = Kan inte hämta ändringsdatum för filen {$name}, orsak: {$reason}
core_folder_no_modification_date = Kan inte hämta ändringsdatum för mappen {$name}, orsak: {$reason}
core_unknown_directory_entry = Okänd typ av mappost ”{ $path }”
core_invalid_symlink_infinite_recursion = Oändlig rekursion
core_invalid_symlink_non_existent_destination = Målfilen finns inte

core_cannot_start_scan_no_included_paths = Kan inte starta sökningen, eftersom inga sökvägar är inkluderade
core_skip_exist_check_all_included_paths_nonexistent = Kan inte starta sökningen, eftersom ingen av de inkluderade sökvägarna finns
core_missing_no_chosen_included_path = Ingen giltig inkluderad sökväg valdes (exkluderade sökvägar kan ha uteslutit alla inkluderade)
core_reference_included_paths_same = Kan inte starta sökningen: alla giltiga inkluderade sökvägar är även referenssökvägar; kontrollera eller inaktivera referenssökvägarna
core_path_must_exists = Den angivna sökvägen måste finnas, { $path } ignoreras
core_must_be_directory_or_file = Den angivna sökvägen måste peka på en giltig mapp eller fil, { $path } ignoreras
core_needs_allowed_extensions_limited_by_tool = Kan inte starta sökningen: alla filändelser i detta verktyg ({ $extensions }) har uteslutits
core_needs_allowed_extensions = Kan inte starta sökningen, eftersom ingen tillåten filändelse återstår
core_excluded_paths_pointless_slash = Att utesluta / är meningslöst, eftersom inga filer då söks igenom
core_paths_unable_to_get_device_id = Kan inte hämta enhets-id för mappen { $path }
core_folder_does_not_exist = Mappen ”{ $path }” finns inte
core_path_not_directory = Sökvägen ”{ $path }” är ingen mapp
core_test_error_for_folder = Testfel för mappen ”{ $path }”
core_invalid_extension_contains_space = Filändelsen ”{ $extension }” innehåller ett mellanslag och ignoreras
core_invalid_extension_contains_dot = Filändelsen ”{ $extension }” innehåller en punkt och ignoreras
core_needs_to_set_at_least_one_broken_option = Välj minst en typ av trasiga filer att kontrollera
core_needs_to_set_at_least_one_bad_name_option = Välj minst en regel för felaktiga namn att kontrollera
core_no_similarity_method_selected = Välj minst en likhetsmetod

core_cannot_create_or_open_cache_file = Kan inte skapa eller öppna cachefilen ”{ $file }”, orsak: { $reason }
core_failed_to_load_data_from_cache = Det gick inte att läsa in data från cachefilen { $file }, orsak: { $reason }
core_failed_to_load_data_from_json_cache = Det gick inte att läsa in data från JSON-cachefilen { $file }, orsak: { $reason }
core_failed_to_write_data_to_cache = Kan inte skriva data till cachefilen ”{ $file }”, orsak: { $reason }
core_properly_saved_cache_entries = { $count } cacheposter sparades i filen.
core_cannot_create_config_folder = Kan inte skapa konfigurationsmappen ”{ $folder }”, orsak: { $reason }
core_cannot_create_cache_folder = Kan inte skapa cachemappen ”{ $folder }”, orsak: { $reason }
core_cannot_set_config_cache_path = Kan inte ange sökväg för konfiguration och cache – de kommer inte att användas.

core_error_removing = Fel vid borttagning av ”{ $file }”: { $error }
core_error_moving_to_trash = Fel vid flytt av ”{ $file }” till papperskorgen: { $error }
core_not_directory_remove = Försök att ta bort mappen ”{ $path }”, som inte är en mapp
core_cannot_read_directory = Kan inte läsa mappen ”{ $path }”
core_cannot_read_entry_from_directory = Kan inte läsa en post från mappen ”{ $path }”
core_folder_contains_file_inside = Mappen ”{ $folder }” innehåller filen ”{ $entry }”

core_messages_limit_reached_characters = Meddelandena överskrider gränsen på { $limit } tecken, resten klipptes bort
core_messages_limit_reached_lines = Meddelandena överskrider gränsen på { $limit } rader, resten klipptes bort

core_unable_check_hash_of_file = Kan inte kontrollera hashen för filen ”{ $file }”, orsak: { $reason }
core_error_checking_hash_of_file = Fel vid kontroll av hashen för filen ”{ $file }”, orsak: { $reason }
core_error_comparing_fingerprints = Fel vid jämförelse av fingeravtryck, orsak: { $reason }
core_unknown_exif_tag_group = Okänd EXIF-taggrupp ”{ $group }”
core_image_zero_dimensions = Bilden har bredden eller höjden noll ”{ $path }”
core_image_open_failed = Kan inte öppna bildfilen ”{ $path }”: { $reason }
core_image_too_large = Bilden är för stor ({ $width }x{ $height }) – mer än de { $max } pixlar som stöds

core_failed_to_spawn_command = Det gick inte att starta kommandot ”{ $command }”, orsak: { $reason }
core_failed_to_check_process_status = Det gick inte att kontrollera status för kommandot ”{ $command }”, orsak: { $reason }
core_failed_to_wait_for_process = Det gick inte att vänta på kommandot ”{ $command }”, orsak: { $reason }

core_video_file_does_not_exist = Videofilen ”{ $path }” finns inte
core_failed_to_read_video_properties = Det gick inte att läsa egenskaperna för videon ”{ $file }”, orsak: { $reason }
core_failed_to_get_video_metadata = Det gick inte att hämta metadata för videon ”{ $file }”, orsak: { $reason }
core_failed_to_get_video_codec = Det gick inte att hämta kodeken för videon ”{ $file }”
core_failed_to_get_video_duration = Det gick inte att hämta längden på videon ”{ $file }”
core_failed_to_get_video_dimensions = Det gick inte att hämta måtten på videon ”{ $file }”
core_video_width_exceeds_limit = Videon ”{ $file }” är { $width } pixlar bred, mer än gränsen { $limit }
core_video_height_exceeds_limit = Videon ”{ $file }” är { $height } pixlar hög, mer än gränsen { $limit }
core_unknown_codec = Okänd kodek ”{ $codec }”
core_invalid_video_optimizer_mode = Ogiltigt läge för videooptimering ”{ $mode }”
core_failed_to_process_video = Det gick inte att bearbeta videon ”{ $file }”, orsak: { $reason }
core_failed_to_optimize_video = Det gick inte att optimera videon ”{ $file }”, orsak: { $reason }
core_optimized_file_larger = Den optimerade filen ”{ $file }” ({ $new_size } byte) är större än originalet ({ $original_size } byte), originalet behålls
core_failed_to_get_metadata_of_optimized_file = Det gick inte att hämta metadata för den optimerade filen ”{ $file }”, orsak: { $reason }
core_failed_to_replace_with_optimized = Det gick inte att ersätta ”{ $file }” med den optimerade versionen, orsak: { $reason }
core_invalid_crop_rectangle = Ogiltig beskärningsrektangel: vänster { $left }, överkant { $top }, höger { $right }, nederkant { $bottom }
core_failed_to_crop_video = Det gick inte att beskära videon ”{ $file }”, orsak: { $reason }
core_failed_to_crop_video_file = Det gick inte att skriva den beskurna videofilen ”{ $file }”, orsak: { $reason }
core_cropped_video_not_created = Den beskurna videofilen ”{ $file }” skapades inte
core_video_processing_stopped_by_user = Videobearbetningen stoppades av användaren

core_failed_to_load_image_frame = Det gick inte att läsa in bildrutan ”{ $file }”, orsak: { $reason }
core_failed_to_extract_frame = Det gick inte att ta ut en bildruta ur videon ”{ $file }”, orsak: { $reason }
core_failed_to_extract_frame_at_seek_time = Det gick inte att ta ut bildrutan ur videon ”{ $file }” vid { $time } sekunder, orsak: { $reason }
core_failed_get_frame_at_timestamp = Det gick inte att hämta bildrutan ur videon ”{ $file }” vid { $timestamp } sekunder, orsak: { $reason }
core_failed_get_frame_from_file = Det gick inte att hämta en bildruta ur filen ”{ $file }”, orsak: { $reason }
core_frame_dimensions_mismatch = En bildruta i videon ”{ $file }” mäter { $actual_width }x{ $actual_height } i stället för { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Det gick inte att spara miniatyren ”{ $file }”, orsak: { $reason }
core_failed_to_generate_thumbnail = Det gick inte att skapa en miniatyr av ”{ $file }”, orsak: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Det gick inte att skapa en miniatyr av ”{ $file }”, bildrutorna har olika mått
core_thumbnail_generation_stopped_by_user = Skapandet av miniatyrer stoppades av användaren

core_ffmpeg_not_found = Ingen fungerande installation av FFmpeg hittades
core_ffmpeg_not_found_windows = Se till att ffmpeg.exe och ffprobe.exe finns i PATH eller i programmets mapp
core_failed_to_execute_ffmpeg = Det gick inte att köra FFmpeg på ”{ $file }”, orsak: { $reason }
core_ffmpeg_failed_with_status = FFmpeg misslyckades med ”{ $file }” med status { $status }
