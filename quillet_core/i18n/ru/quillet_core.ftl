# Core
core_similarity_original = Оригинал
core_similarity_very_high = Очень высокое
core_similarity_high = Высокое
core_similarity_medium = Среднее
core_similarity_small = Низкое
core_similarity_very_small = Очень низкое
core_similarity_minimal = Минимальное

core_cannot_open_dir = Не удаётся открыть папку {$dir}, причина: {$reason}
core_cannot_read_entry_dir = Не удаётся прочитать элемент папки {$dir}, причина: {$reason}
core_cannot_read_metadata_dir = Не удаётся прочитать метаданные в папке {$dir}, причина: {$reason}
core_cannot_read_metadata_file = Не удаётся прочитать метаданные файла {$file}, причина: {$reason}
core_file_modified_before_epoch = Файл {$name}, похоже, изменён до начала эпохи Unix
core_folder_modified_before_epoch = Папка {$name}, похоже, изменена до начала эпохи Unix
core_file_no_modification_date = Не удаётся получить дату изменения файла {$name}, причина: {$reason}
core_folder_no_modification_date = Не удаётся получить дату изменения папки {$name}, причина: {$reason}
core_unknown_directory_entry = Неизвестный тип элемента папки «{ $path }»
core_invalid_symlink_infinite_recursion = Бесконечная рекурсия
core_invalid_symlink_non_existent_destination = Целевой файл не существует

core_cannot_start_scan_no_included_paths = Невозможно начать поиск: нет включённых путей
core_skip_exist_check_all_included_paths_nonexistent = Невозможно начать поиск: ни один из включённых путей не существует
core_missing_no_chosen_included_path = Не выбран ни один допустимый включённый путь (исключённые пути могли исключить все включённые)
core_reference_included_paths_same = Невозможно начать поиск: все допустимые включённые пути являются также эталонными; проверьте или отключите эталонные пути
core_path_must_exists = Указанный путь должен существовать, { $path } пропущен
core_must_be_directory_or_file = Указанный путь должен вести к существующей папке или файлу, { $path } пропущен
core_needs_allowed_extensions_limited_by_tool = Невозможно начать поиск: исключены все расширения этого инструмента ({ $extensions })
core_needs_allowed_extensions = Невозможно начать поиск: не осталось ни одного разрешённого расширения
core_excluded_paths_pointless_slash = Исключать / бессмысленно: тогда не будет просмотрен ни один файл
core_paths_unable_to_get_device_id = Не удаётся получить идентификатор устройства папки { $path }
core_folder_does_not_exist = Папка «{ $path }» не существует
core_path_not_directory = Путь «{ $path }» не является папкой
core_test_error_for_folder = Тестовая ошибка для папки «{ $path }»
core_invalid_extension_contains_space = Расширение «{ $extension }» содержит пробел и будет пропущено
core_invalid_extension_contains_dot = Расширение «{ $extension }» содержит точку и будет пропущено
core_needs_to_set_at_least_one_broken_option = Выберите хотя бы один тип повреждённых файлов для проверки
core_needs_to_set_at_least_one_bad_name_option = Выберите хотя бы одно правило неверных имён для проверки
core_no_similarity_method_selected = Выберите хотя бы один метод сходства

core_cannot_create_or_open_cache_file = Не удаётся создать или открыть файл кэша «{ $file }», причина: { $reason }
core_failed_to_load_data_from_cache = Не удалось загрузить данные из файла кэша { $file }, причина: { $reason }
core_failed_to_load_data_from_json_cache = Не удалось загрузить данные из файла кэша JSON { $file }, причина: { $reason }
core_failed_to_write_data_to_cache = Не удаётся записать данные в файл кэша «{ $file }», причина: { $reason }
core_properly_saved_cache_entries = В файл успешно сохранено записей кэша: { $count }.
core_cannot_create_config_folder = Не удаётся создать папку настроек «{ $folder }», причина: { $reason }
core_cannot_create_cache_folder = Не удаётся создать папку кэша «{ $folder }», причина: { $reason }
core_cannot_set_config_cache_path = Не удаётся задать путь настроек и кэша — они не будут использоваться.

core_error_removing = Ошибка при удалении «{ $file }»: { $error }
core_error_moving_to_trash = Ошибка при перемещении «{ $file }» в корзину: { $error }
core_not_directory_remove = Попытка удалить папку «{ $path }», которая не является папкой
core_cannot_read_directory = Не удаётся прочитать папку «{ $path }»
core_cannot_read_entry_from_directory = Не удаётся прочитать элемент из папки «{ $path }»
core_folder_contains_file_inside = Папка «{ $folder }» содержит файл «{ $entry }»

core_messages_limit_reached_characters = Сообщения превысили предел в { $limit } символов, остальное обрезано
core_messages_limit_reached_lines = Сообщения превысили предел в { $limit } строк, остальное обрезано

core_unable_check_hash_of_file = Не удаётся проверить хеш файла «{ $file }», причина: { $reason }
core_error_checking_hash_of_file = Ошибка при проверке хеша файла «{ $file }», причина: { $reason }
core_error_comparing_fingerprints = Ошибка при сравнении отпечатков, причина: { $reason }
core_unknown_exif_tag_group = Неизвестная группа тегов EXIF «{ $group }»
core_image_zero_dimensions = У изображения нулевая ширина или высота «{ $path }»
core_image_open_failed = Не удаётся открыть файл изображения «{ $path }»: { $reason }
core_image_too_large = Изображение слишком большое ({ $width }x{ $height }) — больше поддерживаемых { $max } пикселей

core_failed_to_spawn_command = Не удалось запустить команду «{ $command }», причина: { $reason }
core_failed_to_check_process_status = Не удалось проверить состояние команды «{ $command }», причина: { $reason }
core_failed_to_wait_for_process = Не удалось дождаться команды «{ $command }», причина: { $reason }

core_video_file_does_not_exist = Видеофайл «{ $path }» не существует
core_failed_to_read_video_properties = Не удалось прочитать свойства видео «{ $file }», причина: { $reason }
core_failed_to_get_video_metadata = Не удалось получить метаданные видео «{ $file }», причина: { $reason }
core_failed_to_get_video_codec = Не удалось определить кодек видео «{ $file }»
core_failed_to_get_video_duration = Не удалось определить длительность видео «{ $file }»
core_failed_to_get_video_dimensions = Не удалось определить размеры видео «{ $file }»
core_video_width_exceeds_limit = Видео «{ $file }» шириной { $width } пикселей, больше предела { $limit }
core_video_height_exceeds_limit = Видео «{ $file }» высотой { $height } пикселей, больше предела { $limit }
core_unknown_codec = Неизвестный кодек «{ $codec }»
core_invalid_video_optimizer_mode = Недопустимый режим оптимизации видео «{ $mode }»
core_failed_to_process_video = Не удалось обработать видео «{ $file }», причина: { $reason }
core_failed_to_optimize_video = Не удалось оптимизировать видео «{ $file }», причина: { $reason }
core_optimized_file_larger = Оптимизированный файл «{ $file }» ({ $new_size } байт) больше оригинала ({ $original_size } байт), оригинал сохранён
core_failed_to_get_metadata_of_optimized_file = Не удалось получить метаданные оптимизированного файла «{ $file }», причина: { $reason }
core_failed_to_replace_with_optimized = Не удалось заменить «{ $file }» оптимизированной версией, причина: { $reason }
core_invalid_crop_rectangle = Недопустимая область обрезки: слева { $left }, сверху { $top }, справа { $right }, снизу { $bottom }
core_failed_to_crop_video = Не удалось обрезать видео «{ $file }», причина: { $reason }
core_failed_to_crop_video_file = Не удалось записать обрезанный видеофайл «{ $file }», причина: { $reason }
core_cropped_video_not_created = Обрезанный видеофайл «{ $file }» не создан
core_video_processing_stopped_by_user = Обработка видео остановлена пользователем

core_failed_to_load_image_frame = Не удалось загрузить изображение кадра «{ $file }», причина: { $reason }
core_failed_to_extract_frame = Не удалось извлечь кадр из видео «{ $file }», причина: { $reason }
core_failed_to_extract_frame_at_seek_time = Не удалось извлечь кадр видео «{ $file }» на { $time } секунде, причина: { $reason }
core_failed_get_frame_at_timestamp = Не удалось получить кадр видео «{ $file }» на { $timestamp } секунде, причина: { $reason }
core_failed_get_frame_from_file = Не удалось получить кадр из файла «{ $file }», причина: { $reason }
core_frame_dimensions_mismatch = Кадр видео «{ $file }» имеет размер { $actual_width }x{ $actual_height } вместо { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Не удалось сохранить миниатюру «{ $file }», причина: { $reason }
core_failed_to_generate_thumbnail = Не удалось создать миниатюру для «{ $file }», причина: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Не удалось создать миниатюру для «{ $file }»: кадры разного размера
core_thumbnail_generation_stopped_by_user = Создание миниатюр остановлено пользователем

core_ffmpeg_not_found = Не найдена рабочая установка FFmpeg
core_ffmpeg_not_found_windows = Убедитесь, что ffmpeg.exe и ffprobe.exe находятся в PATH или в папке программы
core_failed_to_execute_ffmpeg = Не удалось запустить FFmpeg для «{ $file }», причина: { $reason }
core_ffmpeg_failed_with_status = FFmpeg завершился с ошибкой для «{ $file }», состояние { $status }
