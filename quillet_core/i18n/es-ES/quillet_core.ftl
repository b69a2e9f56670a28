# Core
core_similarity_original = Original
core_similarity_very_high = Muy alta
core_similarity_high = Alta
core_similarity_medium = Media
core_similarity_small = Baja
core_similarity_very_small = Muy baja
core_similarity_minimal = Mínima

core_cannot_open_dir = No se puede abrir la carpeta {$dir}, motivo: {$reason}
core_cannot_read_entry_dir = No se puede leer una entrada de la carpeta {$dir}, motivo: {$reason}
core_cannot_read_metadata_dir = No se pueden leer los metadatos en la carpeta {$dir}, motivo: {$reason}
core_cannot_read_metadata_file = No se pueden leer los metadatos del archivo {$file}, motivo: {$reason}
core_file_modified_before_epoch = El archivo {$name} parece haberse modificado antes de la época Unix
core_folder_modified_before_epoch = La carpeta {$name} parece haberse modificado antes de la época Unix
core_file_no_modification_date = No se puede obtener la fecha de modificación del archivo {$name}, motivo: {$reason}
core_folder_no_modification_date = No se puede obtener la fecha de modificación de la carpeta {$name}, motivo: {$reason}
core_unknown_directory_entry = Tipo de entrada de carpeta desconocido «{ $path }»
core_invalid_symlink_infinite_recursion = Recursión infinita
core_invalid_symlink_non_existent_destination = El archivo de destino no existe

core_cannot_start_scan_no_included_paths = No se puede iniciar el análisis porque no hay rutas incluidas
core_skip_exist_check_all_included_paths_nonexistent = No se puede iniciar el análisis porque ninguna de las rutas incluidas existe
core_missing_no_chosen_included_path = No se eligió ninguna ruta incluida válida (las rutas excluidas podrían haber excluido todas las incluidas)
core_reference_included_paths_same = No se puede iniciar el análisis: todas las rutas incluidas válidas son también rutas de referencia; revise o desactive las rutas de referencia
core_path_must_exists = La ruta indicada debe existir, se ignora { $path }
core_must_be_directory_or_file = La ruta indicada debe apuntar a una carpeta o un archivo válidos, se ignora { $path }
core_needs_allowed_extensions_limited_by_tool = No se puede iniciar el análisis: se excluyeron todas las extensiones de esta herramienta ({ $extensions })
core_needs_allowed_extensions = No se puede iniciar el análisis porque no queda ninguna extensión permitida
core_excluded_paths_pointless_slash = Excluir / no tiene sentido, porque no se analizaría ningún archivo
core_paths_unable_to_get_device_id = No se puede obtener el identificador de dispositivo de la carpeta { $path }
core_folder_does_not_exist = La carpeta «{ $path }» no existe
core_path_not_directory = La ruta «{ $path }» no es una carpeta
core_test_error_for_folder = Error de prueba para la carpeta «{ $path }»
core_invalid_extension_contains_space = La extensión «{ $extension }» contiene un espacio y se ignora
core_invalid_extension_contains_dot = La extensión «{ $extension }» contiene un punto y se ignora
core_needs_to_set_at_least_one_broken_option = Elija al menos un tipo de archivo dañado que comprobar
core_needs_to_set_at_least_one_bad_name_option = Elija al menos una regla de nombre incorrecto que comprobar
core_no_similarity_method_selected = Elija al menos un método de similitud

core_cannot_create_or_open_cache_file = No se puede crear ni abrir el archivo de caché «{ $file }», motivo: { $reason }
core_failed_to_load_data_from_cache = No se pudieron cargar los datos del archivo de caché { $file }, motivo: { $reason }
core_failed_to_load_data_from_json_cache = No se pudieron cargar los datos del archivo de caché JSON { $file }, motivo: { $reason }
core_failed_to_write_data_to_cache = No se pueden escribir datos en el archivo de caché «{ $file }», motivo: { $reason }
core_properly_saved_cache_entries = Se guardaron correctamente { $count } entradas de caché en el archivo.
core_cannot_create_config_folder = No se puede crear la carpeta de configuración «{ $folder }», motivo: { $reason }
core_cannot_create_cache_folder = No se puede crear la carpeta de caché «{ $folder }», motivo: { $reason }
core_cannot_set_config_cache_path = No se puede establecer la ruta de configuración y caché: no se usarán.

core_error_removing = Error al eliminar «{ $file }»: { $error }
core_error_moving_to_trash = Error al mover «{ $file }» a la papelera: { $error }
core_not_directory_remove = Se intentó eliminar la carpeta «{ $path }», que no es una carpeta
core_cannot_read_directory = No se puede leer la carpeta «{ $path }»
core_cannot_read_entry_from_directory = No se puede leer una entrada de la carpeta «{ $path }»
core_folder_contains_file_inside = La carpeta «{ $folder }» contiene el archivo «{ $entry }»

core_messages_limit_reached_characters = Los mensajes superan el límite de { $limit } caracteres, el resto se ha cortado
core_messages_limit_reached_lines = Los mensajes superan el límite de { $limit } líneas, el resto se ha cortado

core_unable_check_hash_of_file = No se puede comprobar el hash del archivo «{ $file }», motivo: { $reason }
core_error_checking_hash_of_file = Error al comprobar el hash del archivo «{ $file }», motivo: { $reason }
core_error_comparing_fingerprints = Error al comparar las huellas, motivo: { $reason }
core_unknown_exif_tag_group = Grupo de etiquetas EXIF desconocido «{ $group }»
core_image_zero_dimensions = La imagen tiene anchura o altura cero «{ $path }»
core_image_open_failed = No se puede abrir el archivo de imagen «{ $path }»: { $reason }
core_image_too_large = La imagen es demasiado grande ({ $width }x{ $height }): más de los { $max } píxeles admitidos

core_failed_to_spawn_command = No se pudo iniciar el comando «{ $command }», motivo: { $reason }
core_failed_to_check_process_status = No se pudo comprobar el estado del comando «{ $command }», motivo: { $reason }
core_failed_to_wait_for_process = No se pudo esperar al comando «{ $command }», motivo: { $reason }

core_video_file_does_not_exist = El archivo de vídeo «{ $path }» no existe
core_failed_to_read_video_properties = No se pudieron leer las propiedades del vídeo «{ $file }», motivo: { $reason }
core_failed_to_get_video_metadata = No se pudieron obtener los metadatos del vídeo «{ $file }», motivo: { $reason }
core_failed_to_get_video_codec = No se pudo obtener el códec del vídeo «{ $file }»
core_failed_to_get_video_duration = No se pudo obtener la duración del vídeo «{ $file }»
core_failed_to_get_video_dimensions = No se pudieron obtener las dimensiones del vídeo «{ $file }»
core_video_width_exceeds_limit = El vídeo «{ $file }» mide { $width } píxeles de ancho, más que el límite de { $limit }
core_video_height_exceeds_limit = El vídeo «{ $file }» mide { $height } píxeles de alto, más que el límite de { $limit }
core_unknown_codec = Códec desconocido «{ $codec }»
core_invalid_video_optimizer_mode = Modo de optimización de vídeo no válido «{ $mode }»
core_failed_to_process_video = No se pudo procesar el vídeo «{ $file }», motivo: { $reason }
core_failed_to_optimize_video = No se pudo optimizar el vídeo «{ $file }», motivo: { $reason }
core_optimized_file_larger = El archivo optimizado «{ $file }» ({ $new_size } bytes) es mayor que el original ({ $original_size } bytes), se conserva el original
core_failed_to_get_metadata_of_optimized_file = No se pudieron obtener los metadatos del archivo optimizado «{ $file }», motivo: { $reason }
core_failed_to_replace_with_optimized = No se pudo sustituir «{ $file }» por su versión optimizada, motivo: { $reason }
core_invalid_crop_rectangle = Rectángulo de recorte no válido: izquierda { $left }, arriba { $top }, derecha { $right }, abajo { $bottom }
core_failed_to_crop_video = No se pudo recortar el vídeo «{ $file }», motivo: { $reason }
core_failed_to_crop_video_file = No se pudo escribir el archivo de vídeo recortado «{ $file }», motivo: { $reason }
core_cropped_video_not_created = No se creó el archivo de vídeo recortado «{ $file }»
core_video_processing_stopped_by_user = El usuario detuvo el procesamiento de vídeo

core_failed_to_load_image_frame = No se pudo cargar la imagen del fotograma «{ $file }», motivo: { $reason }
core_failed_to_extract_frame = No se pudo extraer un fotograma del vídeo «{ $file }», motivo: { $reason }
core_failed_to_extract_frame_at_seek_time = No se pudo extraer el fotograma del vídeo «{ $file }» en { $time } segundos, motivo: { $reason }
core_failed_get_frame_at_timestamp = No se pudo obtener el fotograma del vídeo «{ $file }» en { $timestamp } segundos, motivo: { $reason }
core_failed_get_frame_from_file = No se pudo obtener un fotograma del archivo «{ $file }», motivo: { $reason }
core_frame_dimensions_mismatch = Un fotograma del vídeo «{ $file }» mide { $actual_width }x{ $actual_height } en lugar de { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = No se pudo guardar la miniatura «{ $file }», motivo: { $reason }
core_failed_to_generate_thumbnail = No se pudo crear la miniatura de «{ $file }», motivo: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = No se pudo crear la miniatura de «{ $file }», sus fotogramas tienen dimensiones distintas
core_thumbnail_generation_stopped_by_user = El usuario detuvo la creación de miniaturas

core_ffmpeg_not_found = No se encontró una instalación funcional de FFmpeg
core_ffmpeg_not_found_windows = Asegúrese de que ffmpeg.exe y ffprobe.exe estén en el PATH o en la carpeta del programa
core_failed_to_execute_ffmpeg = No se pudo ejecutar FFmpeg sobre «{ $file }», motivo: { $reason }
core_ffmpeg_failed_with_status = FFmpeg falló con «{ $file }» con el estado { $status }
