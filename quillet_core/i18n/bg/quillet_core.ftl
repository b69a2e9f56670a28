# Core
core_similarity_original = Оригинал
core_similarity_very_high = Много висока
core_similarity_high = Висока
core_similarity_medium = Средна
core_similarity_small = Ниска
core_similarity_very_small = Много ниска
core_similarity_minimal = Минимална

core_cannot_open_dir = Папката {$dir} не може да бъде отворена, причина: {$reason}
core_cannot_read_entry_dir = Запис в папката {$dir} не може да бъде прочетен, причина: {$reason}
core_cannot_read_metadata_dir = Метаданните в папката {$dir} не могат да бъдат прочетени, причина: {$reason}
core_cannot_read_metadata_file = Метаданните на файла {$file} не могат да бъдат прочетени, причина: {$reason}
core_file_modified_before_epoch = Файлът {$name} изглежда е променен преди епохата на Unix
core_folder_modified_before_epoch = Папката {$name} изглежда е променена преди епохата на Unix
core_file_no_modification_date = Датата на промяна на файла {$name} не може да бъде получена, причина: {$reason}
core_folder_no_modification_date = Датата на промяна на папката {$name} не може да бъде получена, причина: {$reason}
core_unknown_directory_entry = Непознат вид запис в папка „{ $path }“
core_invalid_symlink_infinite_recursion = Безкрайна рекурсия
core_invalid_symlink_non_existent_destination = Целевият файл не съществува

core_cannot_start_scan_no_included_paths = Търсенето не може да започне, защото няма включени пътища
core_skip_exist_check_all_included_paths_nonexistent = Търсенето не може да започне, защото нито един от включените пътища не съществува
core_missing_no_chosen_included_path = Не е избран валиден включен път (изключените пътища може да са изключили всички включени)
core_reference_included_paths_same = Търсенето не може да започне: всички валидни включени пътища са и еталонни; проверете или изключете еталонните пътища
core_path_must_exists = Посоченият път трябва да съществува, { $path } се пропуска
core_must_be_directory_or_file = Посоченият път трябва да сочи валидна папка или файл, { $path } се пропуска
core_needs_allowed_extensions_limited_by_tool = Търсенето не може да започне: всички разширения на този инструмент ({ $extensions }) са изключени
core_needs_allowed_extensions = Търсенето не може да започне, защото не е останало разрешено разширение
core_excluded_paths_pointless_slash = Изключването на / е безсмислено, защото тогава няма да бъде претърсен нито един файл
core_paths_unable_to_get_device_id = Идентификаторът на устройството на папката { $path } не може да бъде получен
core_folder_does_not_exist = Папката „{ $path }“ не съществува
core_path_not_directory = Пътят „{ $path }“ не е папка
core_test_error_for_folder = Тестова грешка за папката „{ $path }“
core_invalid_extension_contains_space = Разширението „{ $extension }“ съдържа интервал и се пропуска
core_invalid_extension_contains_dot = Разширението „{ $extension }“ съдържа точка и се пропуска
core_needs_to_set_at_least_one_broken_option = Изберете поне един вид повредени файлове за проверка
core_needs_to_set_at_least_one_bad_name_option = Изберете поне едно правило за грешни имена за проверка
core_no_similarity_method_selected = Изберете поне един метод за сходство

core_cannot_create_or_open_cache_file = Кеш файлът „{ $file }“ не може да бъде създаден или отворен, причина: { $reason }
core_failed_to_load_data_from_cache = Неуспешно зареждане на данни от кеш файла { $file }, причина: { $reason }
core_failed_to_load_data_from_json_cache = Неуспешно зареждане на данни от JSON кеш файла { $file }, причина: { $reason }
core_failed_to_write_data_to_cache = Данните не могат да бъдат записани в кеш файла „{ $file }“, причина: { $reason }
core_properly_saved_cache_entries = Успешно записани във файла { $count } кеш записа.
core_cannot_create_config_folder = Папката за настройки „{ $folder }“ не може да бъде създадена, причина: { $reason }
core_cannot_create_cache_folder = Кеш папката „{ $folder }“ не може да бъде създадена, причина: { $reason }
core_cannot_set_config_cache_path = Пътят за настройки и кеш не може да бъде зададен – те няма да се използват.

core_error_removing = Грешка при премахване на „{ $file }“: { $error }
core_error_moving_to_trash = Грешка при преместване на „{ $file }“ в кошчето: { $error }
core_not_directory_remove = Опит за премахване на папката „{ $path }“, която не е папка
core_cannot_read_directory = Папката „{ $path }“ не може да бъде прочетена
core_cannot_read_entry_from_directory = Запис от папката „{ $path }“ не може да бъде прочетен
core_folder_contains_file_inside = Папката „{ $folder }“ съдържа файла „{ $entry }“

core_messages_limit_reached_characters = Съобщенията надхвърлиха границата от { $limit } знака, останалото е отрязано
core_messages_limit_reached_lines = Съобщенията надхвърлиха границата от { $limit } реда, останалото е отрязано

core_unable_check_hash_of_file = Хешът на файла „{ $file }“ не може да бъде проверен, причина: { $reason }
core_error_checking_hash_of_file = Грешка при проверка на хеша на файла „{ $file }“, причина: { $reason }
core_error_comparing_fingerprints = Грешка при сравняване на отпечатъци, причина: { $reason }
core_unknown_exif_tag_group = Непозната група EXIF етикети „{ $group }“
core_image_zero_dimensions = Изображението има нулева ширина или височина „{ $path }“
core_image_open_failed = Файлът с изображение „{ $path }“ не може да бъде отворен: { $reason }
core_image_too_large = Изображението е твърде голямо ({ $width }x{ $height }) – повече от поддържаните { $max } пиксела

core_failed_to_spawn_command = Командата „{ $command }“ не можа да бъде стартирана, причина: { $reason }
core_failed_to_check_process_status = Състоянието на командата „{ $command }“ не можа да бъде проверено, причина: { $reason }
core_failed_to_wait_for_process = Изчакването на командата „{ $command }“ е неуспешно, причина: { $reason }

core_video_file_does_not_exist = Видеофайлът „{ $path }“ не съществува
core_failed_to_read_video_properties = Свойствата на видеото „{ $file }“ не можаха да бъдат прочетени, причина: { $reason }
core_failed_to_get_video_metadata = Метаданните на видеото „{ $file }“ не можаха да бъдат получени, причина: { $reason }
core_failed_to_get_video_codec = Кодекът на видеото „{ $file }“ не можа да бъде определен
core_failed_to_get_video_duration = Продължителността на видеото „{ $file }“ не можа да бъде определена
core_failed_to_get_video_dimensions = Размерите на видеото „{ $file }“ не можаха да бъдат определени
core_video_width_exceeds_limit = Видеото „{ $file }“ е широко { $width } пиксела, повече от границата { $limit }
core_video_height_exceeds_limit = Видеото „{ $file }“ е високо { $height } пиксела, повече от границата { $limit }
core_unknown_codec = Непознат кодек „{ $codec }“
core_invalid_video_optimizer_mode = Невалиден режим на оптимизация на видео „{ $mode }“
core_failed_to_process_video = Видеото „{ $file }“ не можа да бъде обработено, причина: { $reason }
core_failed_to_optimize_video = Видеото „{ $file }“ не можа да бъде оптимизирано, причина: { $reason }
core_optimized_file_larger = Оптимизираният файл „{ $file }“ ({ $new_size } байта) е по-голям от оригинала ({ $original_size } байта), оригиналът се запазва
core_failed_to_get_metadata_of_optimized_file = Метаданните на оптимизирания файл „{ $file }“ не можаха да бъдат получени, причина: { $reason }
core_failed_to_replace_with_optimized = „{ $file }“ не можа да бъде заменен с оптимизираната версия, причина: { $reason }
core_invalid_crop_rectangle = Невалиден правоъгълник за изрязване: ляво { $left }, горе { $top }, дясно { $right }, долу { $bottom }
core_failed_to_crop_video = Видеото „{ $file }“ не можа да бъде изрязано, причина: { $reason }
core_failed_to_crop_video_file = Изрязаният видеофайл „{ $file }“ не можа да бъде записан, причина: { $reason }
core_cropped_video_not_created = Изрязаният видеофайл „{ $file }“ не беше създаден
core_video_processing_stopped_by_user = Обработката на видео е спряна от потребителя

core_failed_to_load_image_frame = Изображението на кадъра „{ $file }“ не можа да бъде заредено, причина: { $reason }
core_failed_to_extract_frame = Кадър от видеото „{ $file }“ не можа да бъде извлечен, причина: { $reason }
core_failed_to_extract_frame_at_seek_time = Кадърът от видеото „{ $file }“ на { $time } секунда не можа да бъде извлечен, причина: { $reason }
core_failed_get_frame_at_timestamp = Кадърът от видеото „{ $file }“ на { $timestamp } секунда не можа да бъде получен, причина: { $reason }
core_failed_get_frame_from_file = Кадър от файла „{ $file }“ не можа да бъде получен, причина: { $reason }
core_frame_dimensions_mismatch = Кадър от видеото „{ $file }“ е { $actual_width }x{ $actual_height } вместо { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Миниатюрата „{ $file }“ не можа да бъде записана, причина: { $reason }
core_failed_to_generate_thumbnail = Миниатюрата за „{ $file }“ не можа да бъде създадена, причина: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Миниатюрата за „{ $file }“ не можа да бъде създадена, кадрите са с различни размери
core_thumbnail_generation_stopped_by_user = Създаването на миниатюри е спряно от потребителя

core_ffmpeg_not_found = Не е намерена работеща инсталация на FFmpeg
core_ffmpeg_not_found_windows = Уверете се, че ffmpeg.exe и ffprobe.exe са в PATH или в папката на програмата
core_failed_to_execute_ffmpeg = FFmpeg не можа да бъде стартиран за „{ $file }“, причина: { $reason }
core_ffmpeg_failed_with_status = FFmpeg завърши с грешка за „{ $file }“ със състояние { $status }
