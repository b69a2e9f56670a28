# Core
core_similarity_original = Originál
core_similarity_very_high = Velmi vysoká
core_similarity_high = Vysoká
core_similarity_medium = Střední
core_similarity_small = Nízká
core_similarity_very_small = Velmi nízká
core_similarity_minimal = Minimální

core_cannot_open_dir = Nelze otevřít složku {$dir}, důvod: {$reason}
core_cannot_read_entry_dir = Nelze přečíst položku ve složce {$dir}, důvod: {$reason}
core_cannot_read_metadata_dir = Nelze přečíst metadata ve složce {$dir}, důvod: {$reason}
core_cannot_read_metadata_file = Nelze přečíst metadata souboru {$file}, důvod: {$reason}
core_file_modified_before_epoch = Soubor {$name} byl zřejmě změněn před počátkem epochy Unixu
core_folder_modified_before_epoch = Složka {$name} byla zřejmě změněna před počátkem epochy Unixu
core_file_no_modification_date = Nelze zjistit datum změny souboru {$name}, důvod: {$reason}
core_folder_no_modification_date = Nelze zjistit datum změny složky {$name}, důvod: {$reason}
core_unknown_directory_entry = Neznámý typ položky složky „{ $path }“
core_invalid_symlink_infinite_recursion = Nekonečná rekurze
core_invalid_symlink_non_existent_destination = Cílový soubor neexistuje

core_cannot_start_scan_no_included_paths = Nelze spustit hledání, protože nejsou zahrnuty žádné cesty
core_skip_exist_check_all_included_paths_nonexistent = Nelze spustit hledání, protože žádná ze zahrnutých cest neexistuje
core_missing_no_chosen_included_path = Nebyla vybrána žádná platná zahrnutá cesta (vyloučené cesty mohly vyloučit všechny zahrnuté)
core_reference_included_paths_same = Nelze spustit hledání: všechny platné zahrnuté cesty jsou zároveň referenčními cestami; zkontrolujte nebo vypněte referenční cesty
core_path_must_exists = Zadaná cesta musí existovat, { $path } se přeskakuje
core_must_be_directory_or_file = Zadaná cesta musí vést k platné složce nebo souboru, { $path } se přeskakuje
core_needs_allowed_extensions_limited_by_tool = Nelze spustit hledání: všechny přípony tohoto nástroje ({ $extensions }) byly vyloučeny
core_needs_allowed_extensions = Nelze spustit hledání, protože nezbyla žádná povolená přípona
core_excluded_paths_pointless_slash = Vyloučit / nemá smysl, protože by se neprohledal žádný soubor
core_paths_unable_to_get_device_id = Nelze zjistit ID zařízení složky { $path }
core_folder_does_not_exist = Složka „{ $path }“ neexistuje
core_path_not_directory = Cesta „{ $path }“ není složka
core_test_error_for_folder = Testovací chyba pro složku „{ $path }“
core_invalid_extension_contains_space = Přípona „{ $extension }“ obsahuje mezeru a bude přeskočena
core_invalid_extension_contains_dot = Přípona „{ $extension }“ obsahuje tečku a bude přeskočena
core_needs_to_set_at_least_one_broken_option = Vyberte alespoň jeden typ poškozených souborů ke kontrole
core_needs_to_set_at_least_one_bad_name_option = Vyberte alespoň jedno pravidlo chybných názvů ke kontrole
core_no_similarity_method_selected = Vyberte alespoň jednu metodu podobnosti

core_cannot_create_or_open_cache_file = Nelze vytvořit ani otevřít soubor mezipaměti „{ $file }“, důvod: { $reason }
core_failed_to_load_data_from_cache = Nepodařilo se načíst data ze souboru mezipaměti { $file }, důvod: { $reason }
core_failed_to_load_data_from_json_cache = Nepodařilo se načíst data ze souboru mezipaměti JSON { $file }, důvod: { $reason }
core_failed_to_write_data_to_cache = Nelze zapsat data do souboru mezipaměti „{ $file }“, důvod: { $reason }
core_properly_saved_cache_entries = Do souboru bylo úspěšně uloženo { $count } položek mezipaměti.
core_cannot_create_config_folder = Nelze vytvořit složku konfigurace „{ $folder }“, důvod: { $reason }
core_cannot_create_cache_folder = Nelze vytvořit složku mezipaměti „{ $folder }“, důvod: { $reason }
core_cannot_set_config_cache_path = Nelze nastavit cestu konfigurace a mezipaměti – nebudou použity.

core_error_removing = Chyba při odstraňování „{ $file }“: { $error }
core_error_moving_to_trash = Chyba při přesunu „{ $file }“ do koše: { $error }
core_not_directory_remove = Pokus o odstranění složky „{ $path }“, která není složkou
core_cannot_read_directory = Nelze přečíst složku „{ $path }“
core_cannot_read_entry_from_directory = Nelze přečíst položku ze složky „{ $path }“
core_folder_contains_file_inside = Složka „{ $folder }“ obsahuje soubor „{ $entry }“

core_messages_limit_reached_characters = Zprávy překročily limit { $limit } znaků, zbytek byl oříznut
core_messages_limit_reached_lines = Zprávy překročily limit { $limit } řádků, zbytek byl oříznut

core_unable_check_hash_of_file = Nelze ověřit hash souboru „{ $file }“, důvod: { $reason }
core_error_checking_hash_of_file = Chyba při ověřování hashe souboru „{ $file }“, důvod: { $reason }
core_error_comparing_fingerprints = Chyba při porovnávání otisků, důvod: { $reason }
core_unknown_exif_tag_group = Neznámá skupina značek EXIF „{ $group }“
core_image_zero_dimensions = Obrázek má nulovou šířku nebo výšku „{ $path }“
core_image_open_failed = Nelze otevřít soubor obrázku „{ $path }“: { $reason }
core_image_too_large = Obrázek je příliš velký ({ $width }x{ $height }) – více než podporovaných { $max } pixelů

core_failed_to_spawn_command = Nepodařilo se spustit příkaz „{ $command }“, důvod: { $reason }
core_failed_to_check_process_status = Nepodařilo se zjistit stav příkazu „{ $command }“, důvod: { $reason }
core_failed_to_wait_for_process = Nepodařilo se počkat na příkaz „{ $command }“, důvod: { $reason }

core_video_file_does_not_exist = Soubor videa „{ $path }“ neexistuje
core_failed_to_read_video_properties = Nepodařilo se přečíst vlastnosti videa „{ $file }“, důvod: { $reason }
core_failed_to_get_video_metadata = Nepodařilo se získat metadata videa „{ $file }“, důvod: { $reason }
core_failed_to_get_video_codec = Nepodařilo se zjistit kodek videa „{ $file }“
core_failed_to_get_video_duration = Nepodařilo se zjistit délku videa „{ $file }“
core_failed_to_get_video_dimensions = Nepodařilo se zjistit rozměry videa „{ $file }“
core_video_width_exceeds_limit = Video „{ $file }“ je široké { $width } pixelů, více než limit { $limit }
core_video_height_exceeds_limit = Video „{ $file }“ je vysoké { $height } pixelů, více než limit { $limit }
core_unknown_codec = Neznámý kodek „{ $codec }“
core_invalid_video_optimizer_mode = Neplatný režim optimalizace videa „{ $mode }“
core_failed_to_process_video = Nepodařilo se zpracovat video „{ $file }“, důvod: { $reason }
core_failed_to_optimize_video = Nepodařilo se optimalizovat video „{ $file }“, důvod: { $reason }
core_optimized_file_larger = Optimalizovaný soubor „{ $file }“ ({ $new_size } bajtů) je větší než originál ({ $original_size } bajtů), originál zůstává
core_failed_to_get_metadata_of_optimized_file = Nepodařilo se získat metadata optimalizovaného souboru „{ $file }“, důvod: { $reason }
core_failed_to_replace_with_optimized = Nepodařilo se nahradit „{ $file }“ optimalizovanou verzí, důvod: { $reason }
core_invalid_crop_rectangle = Neplatný obdélník ořezu: vlevo { $left }, nahoře { $top }, vpravo { $right }, dole { $bottom }
core_failed_to_crop_video = Nepodařilo se oříznout video „{ $file }“, důvod: { $reason }
core_failed_to_crop_video_file = Nepodařilo se zapsat oříznutý soubor videa „{ $file }“, důvod: { $reason }
core_cropped_video_not_created = Oříznutý soubor videa „{ $file }“ nebyl vytvořen
core_video_processing_stopped_by_user = Zpracování videa zastavil uživatel

core_failed_to_load_image_frame = Nepodařilo se načíst obrázek snímku „{ $file }“, důvod: { $reason }
core_failed_to_extract_frame = Nepodařilo se vyjmout snímek z videa „{ $file }“, důvod: { $reason }
core_failed_to_extract_frame_at_seek_time = Nepodařilo se vyjmout snímek videa „{ $file }“ v čase { $time } s, důvod: { $reason }
core_failed_get_frame_at_timestamp = Nepodařilo se získat snímek videa „{ $file }“ v čase { $timestamp } s, důvod: { $reason }
core_failed_get_frame_from_file = Nepodařilo se získat snímek ze souboru „{ $file }“, důvod: { $reason }
core_frame_dimensions_mismatch = Snímek videa „{ $file }“ má rozměry { $actual_width }x{ $actual_height } místo { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Nepodařilo se uložit náhled „{ $file }“, důvod: { $reason }
core_failed_to_generate_thumbnail = Nepodařilo se vytvořit náhled „{ $file }“, důvod: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Nepodařilo se vytvořit náhled „{ $file }“, snímky mají různé rozměry
core_thumbnail_generation_stopped_by_user = Vytváření náhledů zastavil uživatel

core_ffmpeg_not_found = Nebyla nalezena funkční instalace FFmpeg
core_ffmpeg_not_found_windows = Ujistěte se, že ffmpeg.exe a ffprobe.exe jsou v PATH nebo ve složce programu
core_failed_to_execute_ffmpeg = Nepodařilo se spustit FFmpeg pro „{ $file }“, důvod: { $reason }
core_ffmpeg_failed_with_status = FFmpeg selhal u „{ $file }“ se stavem { $status }
